#pragma once

#include <filesystem>
#include <vector>

#include <opencv2/core.hpp>

namespace testing_support {

// Writes BGR frames as an H.264 video (an .mp4) the way a screen recorder would, with
// ffmpeg's libx264 in yuv420p, from PNG frames in a scratch directory beside it. Fails the
// test when ffmpeg is missing or fails.
void write_h264_recording(const std::filesystem::path& video, const std::vector<cv::Mat>& frames, double fps);

}  // namespace testing_support
