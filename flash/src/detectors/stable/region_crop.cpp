/*
 * Cuts a rectangle with fractional pixel bounds out of an image, clamping each bound to the image.
 */
#include "detectors/stable/region_crop.hpp"

#include <algorithm>

namespace flash {

namespace {

// Integer part of a bound, clamped to 0 … limit; NaN counts as 0.
int clamp_bound(double value, int limit) {
    if (!(value > 0.0)) {
        return 0;
    }
    if (value >= static_cast<double>(limit)) {
        return limit;
    }
    return static_cast<int>(value);
}

}  // namespace

cv::Mat crop_to_rect(const cv::Mat& image, const DiffRect& rect) {
    const int rows = image.rows;
    const int cols = image.cols;
    if (image.empty() || rect.top >= rows || rect.left >= cols) {
        return image;
    }
    const int y0 = clamp_bound(rect.top, rows);
    // Bounds are truncated and clamped, so top 10.7 and bottom 150 on 100 rows give rows 10 to
    // 100.
    const int y1 = clamp_bound(std::min(static_cast<double>(rows), rect.bottom), rows);
    const int x0 = clamp_bound(rect.left, cols);
    const int x1 = clamp_bound(std::min(static_cast<double>(cols), rect.right), cols);
    if (y1 > y0 && x1 > x0) {
        return image(cv::Range(y0, y1), cv::Range(x0, x1)).clone();
    }
    // An inverted or zero-size rectangle lands here.
    return image(cv::Range(0, 1), cv::Range(0, 1)).clone();
}

}  // namespace flash
