#pragma once

#include <filesystem>

// A small phone screen (120 x 200 gray) that stands still, swipes sideways from page A to
// page B over frames 30-53 and stands still again. Frame 39 is the incoming page's blank
// white surface (level 255 everywhere but the status bar), frame 40 its white loading
// skeleton; every other frame uses levels below 250. A marker in the app bar moves one
// pixel per frame so that no two frames are identical.
namespace testing_support {

constexpr int kSwipeRecordingFrames = 90;
constexpr int kSwipeBlankFrame = 39;

// Writes the 90 frames as "frame_0000.png" ... into `dir` (created when missing); analyse
// them with --frame-interval-ms 16.
void write_swipe_recording(const std::filesystem::path& dir);

}  // namespace testing_support
