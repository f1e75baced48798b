#pragma once

#include <filesystem>

#include <opencv2/core.hpp>

namespace app {

// Writes one decoded frame as an image file with the encoder's default parameters. Throws
// std::runtime_error naming the file when the image library refuses or fails (for example
// on a full disk), so that a lost frame never reaches the analysis as an empty image.
void write_frame_image(const cv::Mat& frame, const std::filesystem::path& file);

}  // namespace app
