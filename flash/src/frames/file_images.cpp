/*
 * Reads each frame's gray or colour picture from its file on every call and keeps nothing.
 */
#include "flash/frame_images.hpp"

#include "metrics/flash_math.hpp"

namespace flash {

cv::Mat FileImages::gray(const FrameRecord& frame) { return load_gray_frame(frame); }

cv::Mat FileImages::color(const FrameRecord& frame) { return load_color_frame(frame); }

}  // namespace flash
