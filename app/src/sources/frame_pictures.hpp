#pragma once

#include <opencv2/core.hpp>

namespace app {

// The pictures a reader decodes from the PNG file that the frame's image writer makes of a
// decoded video frame, made without the file.

// What cv::imread(file, cv::IMREAD_GRAYSCALE) gives: the in-memory conversion where it is
// exact, else the frame encoded as PNG in memory and decoded.
cv::Mat written_gray(const cv::Mat& frame);

// What cv::imread(file, cv::IMREAD_COLOR) gives: an 8-bit BGR frame itself (PNG keeps it
// exactly; the result shares its pixels), any other through an in-memory PNG.
cv::Mat written_color(const cv::Mat& frame);

}  // namespace app
