#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "flash/frame_record.hpp"
#include "test_support.hpp"

namespace testing_support {

// A short colour recording of a phone screen (BGR, `width` x `height`) that exercises
// every kind of pair the similarity pass meets: exact repeats of a still screen, a
// scroll, two flat white frames, a small blinking box, and content of many colours
// (smooth gradients, so the gray conversion of nearly every colour matters).
std::vector<cv::Mat> phone_screen_frames(int width = 120, int height = 240);

// The phone frames as "f<i>.png" files in `dir` (write_frames), with a missing file
// (frame 7), garbage bytes (frame 11) and a frame of another size (frame 15) among them.
flash::FrameList write_awkward_phone_directory(const fs::path& dir);

}  // namespace testing_support
