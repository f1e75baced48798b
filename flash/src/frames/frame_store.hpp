#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "flash/frame_images.hpp"
#include "flash/frame_record.hpp"
#include "metrics/flash_math.hpp"
#include "metrics/frame_summary.hpp"

namespace flash {

// The frames of one run as the later stages see them, owned by the run and passed by
// reference to segmentation and every detector. Gray frames come from the full gray cache
// (when the run keeps one), from the few frames decoded last, or from the run's
// FrameImages (by default the frames' files); colour frames from the FrameImages. It also
// holds what the similarity pass measured on the way (every frame's size and summary, and
// the phase correlations across large drops) and the last phase correlation computed.
// Every kept answer is the one a new computation would give: the frames do not change
// while a run lasts.
class FrameStore {
public:
    struct Options {
        bool keep_all_grays = false;   // the full gray cache: every frame decoded once per run
        bool remember_recent = true;   // the last few gray frames and the last phase correlation
    };

    FrameStore() : FrameStore(Options{}) {}
    // Pictures from the frames' files.
    explicit FrameStore(Options options);
    // Pictures from `images`, which must outlive the store.
    FrameStore(Options options, FrameImages& images) : options_(options), images_(&images) {}
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // Gray image of `frame` (empty when its file cannot be decoded). It may share pixels
    // with the store: treat it as read-only.
    cv::Mat gray(const FrameRecord& frame);

    // Colour image of `frame`, from the FrameImages each time.
    cv::Mat color(const FrameRecord& frame);

    // Phase correlation of `a` and `b`, answered from memory when the same two images
    // (same type, size and content) were correlated last.
    PhaseShift phase_shift(const cv::Mat& a, const cv::Mat& b);

    // The size the similarity pass decoded `frame` with (0 x 0: unreadable), or nothing
    // when the pass recorded none.
    std::optional<cv::Size> size_of(const FrameRecord& frame) const;

    // The correlation the pass measured across the drop between the neighbouring frames
    // `earlier` and `later`, or nothing.
    std::optional<PhaseShift> drop_correlation(const FrameRecord& earlier, const FrameRecord& later) const;
    std::size_t drop_count() const;

    // The pure ratios of the frame at place `position` as the pass measured them, or
    // nothing where it did not.
    std::optional<HalvesPureRatio> halves_pure_ratio_at(int32_t position) const;

    // Every frame's summary by its place in the run's frames, as the similarity pass
    // recorded them (absent where it recorded none). Read once the pass is over.
    const std::vector<FrameSummary>& summaries() const { return summaries_; }

    // For the similarity pass, from any of its workers (different frames at the same
    // time): frame `index` was decoded as `gray`; the drop into frame `later` correlates
    // as `shift`; every drop record is void (frames not numbered by their place).
    void record_pass_frame(int32_t index, const cv::Mat& gray);
    void record_drop(int32_t later, const PhaseShift& shift);
    // The frame at place `position` summarizes as `summary`.
    void record_summary(int32_t position, const FrameSummary& summary);
    // The pure ratios of the frame at place `position` and of its left half.
    void record_halves_pure_ratio(int32_t position, const HalvesPureRatio& ratios);
    void forget_drops();

private:
    struct KeptGray {
        int32_t index;
        std::string path;
        cv::Mat image;
    };
    static constexpr std::size_t kRecentGrays = 4;  // neighbours a window test or a detector revisits

    std::optional<cv::Mat> recent_gray(const FrameRecord& frame) const;
    void keep_recent_gray(const FrameRecord& frame, const cv::Mat& gray);

    Options options_;
    std::unique_ptr<FrameImages> own_images_;  // when reading the frames' files
    FrameImages* images_;
    mutable std::mutex pass_guard_;      // the pass's records, written by its workers
    std::vector<cv::Mat> grays_;         // the full gray cache, by index
    std::vector<cv::Size> sizes_;        // by index; {-1, -1}: not recorded
    std::map<int32_t, PhaseShift> drops_;  // by the later frame's index
    std::vector<FrameSummary> summaries_;  // by place, for the whole recording
    std::vector<std::optional<HalvesPureRatio>> halves_;  // by place
    std::deque<KeptGray> recent_;
    cv::Mat phase_a_;
    cv::Mat phase_b_;
    PhaseShift phase_result_{};
};

}  // namespace flash
