#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include <opencv2/core.hpp>

#include "metrics/flash_math.hpp"
#include "flash/frame_record.hpp"
#include "pass/pair_pipeline.hpp"

namespace flash {

// Scene segmentation takes a closer look at a large fall in similarity between two
// neighbouring frames: it phase-correlates them below the status bar. That correlation
// is the most expensive step of segmentation, and the similarity pass already holds both
// frames in memory when the fall becomes known, so the pass measures it on a spare core
// and segmentation only looks it up.

// true when the similarity falls by more than 0.5 from one frame to the next.
bool is_large_drop(float before, float after);

// Phase correlation of two gray frames without their top 120 rows (the status bar), or
// nothing when either frame has at most 120 rows or their sizes differ.
std::optional<PhaseShift> drop_phase_shift(const cv::Mat& earlier, const cv::Mat& later);

// Drop correlations measured by a similarity pass, keyed by the later frame's index.
class DropCorrelations {
public:
    void record(int32_t later_index, const PhaseShift& shift) { shifts_[later_index] = shift; }

    // The measured correlation of the neighbouring frames `earlier` and `later`, or nothing.
    std::optional<PhaseShift> between(const FrameRecord& earlier, const FrameRecord& later) const;

    std::size_t size() const { return shifts_.size(); }

private:
    std::map<int32_t, PhaseShift> shifts_;
};

// A follow-up for run_pair_pipeline that records into `table` the drop correlation of
// every pair (later - 1, later) across a large drop for which `checked(later)` holds;
// `guard` serialises the workers' writes.
PairFollowUp record_drop_correlations(DropCorrelations& table, std::mutex& guard,
                                      std::function<bool(int32_t later)> checked);

}  // namespace flash
