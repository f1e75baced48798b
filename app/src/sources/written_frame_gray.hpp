#pragma once

#include <opencv2/core.hpp>

namespace app {

// The gray image that cv::imread(file, cv::IMREAD_GRAYSCALE) gives for the PNG file that
// cv::imwrite writes from `frame`, computed in memory: for an 8-bit BGR frame the PNG
// library's fixed-point conversion (9797 R + 19234 G + 3737 B) >> 15, which differs from
// cv::cvtColor on about half of all colours. Returns an empty image when the frame is of
// another type or when this build's PNG decoder was found to convert differently (checked
// once per process on an encoded colour sample); the caller then decodes the written file.
cv::Mat gray_of_written_frame(const cv::Mat& frame);

// The once-per-process check: true when decoding an encoded sample of colours as gray
// gives exactly the fixed-point conversion above.
bool written_frame_gray_is_exact();

// The fixed-point conversion itself, for any 8-bit BGR image.
cv::Mat png_fixed_point_gray(const cv::Mat& bgr);

}  // namespace app
