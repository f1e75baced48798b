#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <opencv2/core.hpp>

#include "metrics/flash_math.hpp"

namespace flash {

// The drop check: scene segmentation takes a closer look at a large fall in similarity
// between two neighbouring frames by phase-correlating them below the status bar. The
// similarity pass runs the same check ahead of segmentation while it still holds both
// frames, so both stages share the rules here.

// Frames per segmentation window.
constexpr int32_t kSceneWindowFrames = 10;
// A stable scene can only end in a window with two neighbouring frames at most this far
// apart: slower frames cannot tell a motion from a cut.
constexpr int64_t kStableEndMaxGapMs = 17;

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

// Whether segmentation can ever run the drop check on the frames later - 1 and later, out
// of `count` frames (-1 while the count is not known): only in a window that contains two
// neighbouring frames at most kStableEndMaxGapMs apart. `time_at` gives any frame's
// timestamp, also of frames not seen yet.
bool drop_check_reachable(int32_t later, const std::function<int64_t(int32_t)>& time_at, int32_t count);

}  // namespace flash
