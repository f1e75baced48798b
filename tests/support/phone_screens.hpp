#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace testing_support {

// A short colour recording of a phone screen (BGR, `width` x `height`) that exercises
// every kind of pair the similarity pass meets: exact repeats of a still screen, a
// scroll, two flat white frames, a small blinking box, and content of many colours
// (smooth gradients, so the gray conversion of nearly every colour matters).
std::vector<cv::Mat> phone_screen_frames(int width = 120, int height = 240);

}  // namespace testing_support
