#pragma once

#include <functional>

#include <opencv2/core.hpp>

#include "flash/frame_record.hpp"

namespace flash {

// Produces a frame's 8-bit gray image; an empty image when the frame cannot be decoded.
using GrayDecoder = std::function<cv::Mat(const FrameRecord&)>;

// cv::imread of the frame's path with cv::IMREAD_GRAYSCALE. Never consults a gray cache.
cv::Mat decode_gray_file(const FrameRecord& frame);

}  // namespace flash
