/*
 * Decodes the frame's file directly to one-channel gray through OpenCV on every call.
 */
#include "frames/gray_decoder.hpp"

#include <opencv2/imgcodecs.hpp>

namespace flash {

cv::Mat decode_gray_file(const FrameRecord& frame) { return cv::imread(frame.path, cv::IMREAD_GRAYSCALE); }

}  // namespace flash
