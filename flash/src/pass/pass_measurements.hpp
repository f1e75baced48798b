#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "flash/frame_record.hpp"
#include "metrics/content_motion.hpp"
#include "metrics/flash_math.hpp"
#include "metrics/frame_summary.hpp"

namespace flash {

// What the similarity pass measured of a run's frames while each was in memory anyway:
// every frame's size and summary, the phase correlations across large drops and, for a
// follow-hand step, every frame's pure ratios. The pass fills it (its workers through a
// PassRecorder); segmentation and the detectors read it afterwards and never change it.
// A plain value: nothing here guards against writers on several threads.
class PassMeasurements {
public:
    // The size the pass decoded `frame` with (0 x 0: unreadable), or nothing when it
    // recorded none.
    std::optional<cv::Size> size_of(const FrameRecord& frame) const;

    // The correlation the pass measured across the drop between the neighbouring frames
    // `earlier` and `later`, or nothing.
    std::optional<PhaseShift> drop_correlation(const FrameRecord& earlier, const FrameRecord& later) const;
    std::size_t drop_count() const { return drops_.size(); }

    // The pure ratios of the frame at place `position`, or nothing where the pass did not
    // measure them.
    std::optional<HalvesPureRatio> halves_pure_ratio_at(int32_t position) const;

    // Every frame's summary by its place in the run's frames (absent where none was
    // recorded).
    const std::vector<FrameSummary>& summaries() const { return summaries_; }

    // Every frame's content motion since the frame before, by place (void where the pass
    // measured none: the first frame, or content motion was not asked for).
    const std::vector<ContentMotion>& motions() const { return motions_; }

    // Frame `index` was decoded with `size`.
    void record_size(int32_t index, cv::Size size);
    // The drop into frame `later` (from frame later - 1) correlates as `shift`.
    void record_drop(int32_t later, const PhaseShift& shift);
    // The frame at place `position` summarizes as `summary`.
    void record_summary(int32_t position, const FrameSummary& summary);
    // The pure ratios of the frame at place `position` and of its left half.
    void record_halves_pure_ratio(int32_t position, const HalvesPureRatio& ratios);
    // The content of the frame at place `position` moved and changed as `motion` says.
    void record_motion(int32_t position, ContentMotion motion);
    // The frame at place `position` shows the picture of the frame before it: its size,
    // summary and pure ratios are that frame's, and its content neither moved nor changed.
    void repeat_previous(int32_t position);
    // Every drop record is void (frames not numbered by their place).
    void forget_drops() { drops_.clear(); }

private:
    std::vector<cv::Size> sizes_;          // by index; {-1, -1}: not recorded
    std::map<int32_t, PhaseShift> drops_;  // by the later frame's index
    std::vector<FrameSummary> summaries_;  // by place, for the whole recording
    std::vector<std::optional<HalvesPureRatio>> halves_;  // by place
    std::vector<ContentMotion> motions_;                  // by place
};

}  // namespace flash
