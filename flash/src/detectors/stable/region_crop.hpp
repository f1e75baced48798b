#pragma once

#include <opencv2/core.hpp>

#include "metrics/flash_math.hpp"

namespace flash {

// The part of `image` covered by `rect`, as a copy. A rectangle that starts at or beyond
// the last row or column gives the whole image (shared); one whose clamped bounds are
// empty gives the single top-left pixel. An empty image stays empty.
cv::Mat crop_to_rect(const cv::Mat& image, const DiffRect& rect);

}  // namespace flash
