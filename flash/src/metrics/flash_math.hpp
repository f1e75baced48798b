#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"
#include "flash/pixel_rect.hpp"

// The measuring instruments of the analysis. Stateless free functions; measures answer
// an unreadable (empty) image with a neutral value instead of failing.
namespace flash {

struct PureColor {
    float ratio = 0.0f;  // share of pixels within the tolerance of `level`, 0 … 1
    int32_t level = 0;   // most frequent gray level; the lowest one wins a tie
};

struct PhaseShift {
    double response = 0.0;
    double dx = 0.0;
    double dy = 0.0;
};

// One rectangle of change, in pixels.
struct DiffRect {
    double left = 0.0;
    double right = 0.0;  // left + width
    double top = 0.0;
    double bottom = 0.0;  // top + height
    double width = 0.0;
    double height = 0.0;
};

// The rectangle in whole pixels (diff_rects builds it from whole pixels).
PixelRect pixel_rect(const DiffRect& rect);

// Gray image of a frame decoded from its file (cv::IMREAD_GRAYSCALE); empty when the file
// cannot be decoded. The run's FrameStore keeps decoded frames; this never does.
cv::Mat load_gray_frame(const FrameRecord& frame);

cv::Mat load_color_frame(const FrameRecord& frame);

// true when every pixel of the (non-empty, one-channel) image holds the same value.
bool is_flat(const cv::Mat& image);

// Maximum TM_CCOEFF_NORMED value of `templ` over `image` (cv::matchTemplate, cv::minMaxLoc).
double best_match(const cv::Mat& image, const cv::Mat& templ);

// Maximum TM_CCOEFF_NORMED m of `templ` over `image`; a negative m becomes 1 - m. OpenCV
// reports exactly 1 both for a flat template (nothing to correlate) and for a textured one
// that matches (it clamps a correlation a hair above 1): exactly 1 is 0 for a flat
// template and 1 otherwise, or always 0 with `exact_match_as_change`.
float template_similarity(const cv::Mat& image, const cv::Mat& templ, bool exact_match_as_change);

// The similarity template_similarity reads from OpenCV's maximum `m`, which is exactly 1
// both for a match and for a flat template; `exact_one_is_change` tells which 1 it is.
float similarity_of_match(double m, bool exact_one_is_change);

// A similarity as FrameRecord::similarity stores it: three decimals in single precision.
float rounded_similarity(float similarity);

// Share of pixels within `tol` levels of the most frequent one, counted in single-precision
// bins. Empty -> (0, 0); a gray image that is not CV_8UC1 raises cv::Exception (StsAssert).
PureColor most_common_color_ratio_gray(const cv::Mat& gray, int32_t tol);

// Pure-colour ratios (tolerance 1) of a gray frame and of its left half (columns below
// cols / 2), from one count of its pixels: each equals most_common_color_ratio_gray(…, 1)
// .ratio of the same picture. A frame of fewer than two columns has no halves.
struct HalvesPureRatio {
    float whole = 0.0f;
    std::optional<float> left_half;
};
HalvesPureRatio halves_pure_ratio(const cv::Mat& gray);

// Pure-colour ratio (tolerance 1) after a 5x5 rectangular dilation of a copy.
PureColor dilated_pure_ratio(const cv::Mat& gray);

// cv::phaseCorrelate of two single-channel float images of equal size.
PhaseShift phase_shift(const cv::Mat& a, const cv::Mat& b);

// Rectangles in which the gray image `cur` differs from `prev`, in contour order, without
// those filter_rect discards; none when either is empty or their sizes differ.
std::vector<DiffRect> diff_rects(const cv::Mat& prev, const cv::Mat& cur, const RegionModeParams& params);

// true = discard the rectangle (too narrow, too low or too small).
bool filter_rect(const RegionModeParams& params, const DiffRect& rect, int32_t rows, int32_t cols);

std::vector<float> median3_filter(const std::vector<float>& x);
double mean_of(const std::vector<double>& x);
double stddev_of(const std::vector<float>& x);
double theil_sen_slope(const std::vector<double>& t, const std::vector<float>& y);

// Multiplies, rounds half away from zero and divides.
double round_to_decimals(double value, int decimals);

}  // namespace flash
