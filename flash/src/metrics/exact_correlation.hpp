#pragma once

#include <cstdint>
#include <optional>

#include <opencv2/core.hpp>

// The correlation coefficient of two gray frames of the same size, computed exactly from
// integer sums, with a bound on how far cv::matchTemplate (TM_CCOEFF_NORMED) can lie from
// it. It lets the similarity pass skip the match wherever the bound proves that the match
// would store the same similarity.
namespace flash {

// What the correlation needs of one frame alone: computed once, used for both of its pairs.
struct PixelMoments {
    uint64_t count = 0;    // N, pixels
    uint64_t sum = 0;      // Σa
    uint64_t squares = 0;  // Σa²
};

// Moments of a CV_8UC1 image (all zero for an empty one).
PixelMoments pixel_moments(const cv::Mat& gray);

// true when every pixel of the (non-empty) image the moments describe holds the same value.
bool is_flat(const PixelMoments& m);

// Σab over two CV_8UC1 images of the same size.
uint64_t cross_sum(const cv::Mat& a, const cv::Mat& b);

// The exact correlation x of two frames, and `bound`: cv::matchTemplate's value (before and
// after its single-precision store) lies within x ± bound.
struct CorrelationEstimate {
    double value = 0.0;
    double bound = 0.0;
};

// Nothing when either frame is flat or of so little spread against its level that the
// bound says nothing useful (the match is then the only source of OpenCV's answer), or
// when the moments belong to frames of different sizes.
std::optional<CorrelationEstimate> estimate_correlation(const PixelMoments& a, const PixelMoments& b,
                                                        uint64_t cross);

}  // namespace flash
