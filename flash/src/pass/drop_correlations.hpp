#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <opencv2/core.hpp>

#include "frames/frame_store.hpp"
#include "metrics/flash_math.hpp"
#include "pass/pair_pipeline.hpp"

namespace flash {

// Scene segmentation takes a closer look at a large fall in similarity between two
// neighbouring frames: it phase-correlates them below the status bar. That correlation
// is the most expensive step of segmentation, and the similarity pass already holds both
// frames in memory when the fall becomes known, so the pass measures it on a spare core
// and segmentation only looks it up in the run's FrameStore.

// Rows of the status bar at the top of a phone screen: its clock and icons change on
// their own, so the drop check leaves them out.
constexpr int kStatusBarRows = 120;

// true when the similarity falls by more than 0.5 from one frame to the next.
bool is_large_drop(float before, float after);

using PhaseCorrelation = std::function<PhaseShift(const cv::Mat& a, const cv::Mat& b)>;

// Phase correlation (by `correlate`) of two gray frames without their status bar rows, or
// nothing when either frame has no more rows than the status bar or their sizes differ.
std::optional<PhaseShift> drop_phase_shift(const cv::Mat& earlier, const cv::Mat& later,
                                           const PhaseCorrelation& correlate = phase_shift);

// A follow-up for run_pair_pipeline that records into `store` the drop correlation of
// every pair (later - 1, later) across a large drop for which `checked(later)` holds.
PairFollowUp record_drop_correlations(FrameStore& store, std::function<bool(int32_t later)> checked);

}  // namespace flash
