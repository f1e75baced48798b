#pragma once

#include <cstdint>
#include <filesystem>
#include <set>

#include <opencv2/core.hpp>

// A 180 x 320 screen: gray 128 with two bars of gray 100 (rows 0-39 and 280-319) and a
// 160 x 160 video area (rows 80-239, columns 10-169) that shows vertical stripes
// 128 + 100 sin(2 pi (x + k) / 32). Worked by hand (as pixel shares of the screen):
// - the bars give the screen a variance of 0.25 * 0.75 * 28^2 = 147, the stripes add
//   0.444 * 100^2 / 2 = 2222;
// - stripes moved by one pixel keep a correlation of cos(2 pi / 32) = 0.981 inside the
//   area, so neighbouring playing frames match at (147 + 2222 * 0.981) / 2369 = 0.982:
//   not above 0.99 and never a low frame;
// - a blank video area (flat 128, the stripes' mean) shares only the bars' variance:
//   sqrt(147 / 2369) = 0.249 on both sides of the blank frame: two low frames;
// - pure-colour ratio: a blank frame is 75 % gray 128 (above 0.7), a striped one 33 %.
namespace testing_support {

enum class Video { playing, paused, blank };

constexpr int kVideoSceneFrames = 110;

// Timestamp of frame i at 60 fps from 1000 ms.
int64_t video_scene_timestamp(int i);

// The screen with the video area in the given state, the stripes moved by k pixels. A
// paused picture flickers by up to two gray levels (drawn from `noise_seed`), as a
// decoder's output does; bit-identical neighbours would not be a realistic still capture.
cv::Mat video_scene_screen(Video video, int k, uint64_t noise_seed);

// Writes the 110 frames as "<timestamp>.png" into `dir` (created when missing); the video
// area goes blank at the frames in `blank`.
void write_video_scene_recording(const std::filesystem::path& dir, Video video, const std::set<int>& blank);

}  // namespace testing_support
