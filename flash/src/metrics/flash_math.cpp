/*
 * Free measuring functions over decoded frames: loading, template similarity, pure-colour ratios,
 * phase shift, change rectangles and small statistics over score series. template_similarity runs
 * best_match and passes its maximum to similarity_of_match, choosing from the caller's flag or
 * is_flat which meaning an exact 1 has. most_common_color_ratio_gray and halves_pure_ratio both
 * count gray levels exactly with count_pixels and read the counts through pure_color_of_counts, so
 * the two agree on the same picture. No function keeps state between calls.
 */
#include "metrics/flash_math.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace flash {

cv::Mat load_gray_frame(const FrameRecord& frame) { return cv::imread(frame.path, cv::IMREAD_GRAYSCALE); }

cv::Mat load_color_frame(const FrameRecord& frame) {
    return cv::imread(frame.path, cv::IMREAD_COLOR);
}

// minMaxLoc gives the lowest and highest pixel, which are equal only when every pixel holds one
// value.
bool is_flat(const cv::Mat& image) {
    double lo = 0.0;
    double hi = 0.0;
    cv::minMaxLoc(image, &lo, &hi);
    return lo == hi;
}

float similarity_of_match(double m, bool exact_one_is_change) {
    if (m == 1.0) {
        return exact_one_is_change ? 0.0f : 1.0f;
    }
    if (m < 0.0) {
        return static_cast<float>(1.0 - m);
    }
    return static_cast<float>(m);
}

double best_match(const cv::Mat& image, const cv::Mat& templ) {
    cv::Mat result;
    cv::matchTemplate(image, templ, result, cv::TM_CCOEFF_NORMED);
    double m = 0.0;
    cv::minMaxLoc(result, nullptr, &m);
    return m;
}

float template_similarity(const cv::Mat& image, const cv::Mat& templ, bool exact_match_as_change) {
    const double m = best_match(image, templ);
    // Short-circuit evaluation means is_flat(templ) runs only when m is exactly 1 and the flag is
    // off.
    return similarity_of_match(m, m == 1.0 && (exact_match_as_change || is_flat(templ)));
}

// Example: 0.12345 × 1000 = 123.45 rounds to 123, giving the float nearest 0.123; halves round
// away from zero.
float rounded_similarity(float similarity) { return std::round(similarity * 1000.0f) / 1000.0f; }

namespace {

using GrayCounts = std::array<uint64_t, 256>;

// Adds to `counts` without resetting them, so callers start from zeroed arrays; reading row by row
// through ptr also counts a column range that is not continuous in memory.
void count_pixels(const cv::Mat& gray, GrayCounts& counts) {
    for (int r = 0; r < gray.rows; ++r) {
        const uint8_t* row = gray.ptr<uint8_t>(r);
        for (int c = 0; c < gray.cols; ++c) {
            ++counts[row[c]];
        }
    }
}

// The pure-colour ratio of a rows x cols picture from the exact count of its gray levels.
PureColor pure_color_of_counts(const GrayCounts& counts, int rows, int cols, int32_t tol) {
    // Counted exactly, then read as single-precision bins that add 1.0 per pixel: such a
    // bin stops growing at 2^24, the largest count single precision still increments.
    constexpr uint64_t float_count_limit = 16777216;
    std::array<float, 256> bins{};
    for (std::size_t i = 0; i < bins.size(); ++i) {
        // Example: a 5000 × 4000 frame of one level has 20,000,000 pixels, but its bin reads
        // 16,777,216, so its ratio comes out near 0.839 rather than 1.
        bins[i] = static_cast<float>(std::min(counts[i], float_count_limit));
    }
    // total is below 1 only when a side is zero, and the result is then ratio 0, level 0.
    const float total = static_cast<float>(rows) * static_cast<float>(cols);
    if (total < 1.0f) {
        return {};
    }
    // max_element keeps the first of equal bins: the lowest gray level wins a tie.
    const auto level = static_cast<int32_t>(std::max_element(bins.begin(), bins.end()) - bins.begin());
    // Wide arithmetic so that an extreme tolerance cannot overflow.
    const int64_t lo = std::max<int64_t>(int64_t{level} - tol, 0);
    const int64_t hi = std::min<int64_t>(int64_t{level} + tol, 255);
    float sum = 0.0f;
    // Bins are added in single precision from lo upward; level 0 with tol 1 sums bins 0 and 1,
    // level 255 sums 254 and 255.
    for (int64_t i = lo; i <= hi; ++i) {
        sum += bins[static_cast<std::size_t>(i)];
    }
    return {sum / total, level};
}

void check_gray(const cv::Mat& gray) {
    if (gray.type() != CV_8UC1) {
        // Raised with StsAssert and the public function's name whichever of the two callers
        // checks.
        throw cv::Exception(cv::Error::StsAssert, "gray.type() == CV_8UC1",
                            "flash::most_common_color_ratio_gray", __FILE__, __LINE__);
    }
}

}  // namespace

PureColor most_common_color_ratio_gray(const cv::Mat& gray, int32_t tol) {
    if (gray.empty()) {
        return {};
    }
    check_gray(gray);
    GrayCounts counts{};
    count_pixels(gray, counts);
    return pure_color_of_counts(counts, gray.rows, gray.cols, tol);
}

HalvesPureRatio halves_pure_ratio(const cv::Mat& gray) {
    HalvesPureRatio r;
    if (gray.empty()) {
        return r;
    }
    check_gray(gray);
    // Integer halving sends an odd column to the right: 5 columns give a left half of columns 0 …
    // 1 and a right half of 2 … 4.
    const int half = gray.cols / 2;
    GrayCounts left{};
    GrayCounts right{};
    count_pixels(gray.colRange(0, half), left);
    count_pixels(gray.colRange(half, gray.cols), right);
    // With one column half is 0 and the left count holds nothing, so left_half stays unset instead
    // of reading an empty count.
    if (gray.cols >= 2) {
        r.left_half = pure_color_of_counts(left, gray.rows, half, 1).ratio;
    }
    // The right counts are folded into `left`, which therefore no longer describes the left half;
    // the whole ratio needs no second pass over the pixels.
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] += right[i];
    }
    r.whole = pure_color_of_counts(left, gray.rows, gray.cols, 1).ratio;
    return r;
}

PureColor dilated_pure_ratio(const cv::Mat& gray) {
    // The copy keeps the caller's image untouched, since the dilation below writes in place.
    cv::Mat c = gray.clone();
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5), cv::Point(-1, -1));
    // With the default border value, pixels outside the frame never win the maximum, so the edges
    // are not brightened.
    cv::dilate(c, c, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
               cv::morphologyDefaultBorderValue());
    return most_common_color_ratio_gray(c, 1);
}

PhaseShift phase_shift(const cv::Mat& a, const cv::Mat& b) {
    double response = 0.0;
    const cv::Point2d shift = cv::phaseCorrelate(a, b, cv::noArray(), &response);
    return {response, shift.x, shift.y};
}

PixelRect pixel_rect(const DiffRect& rect) {
    // lround rounds halves away from zero; values coming from diff_rects are already whole.
    const auto px = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    return {px(rect.left), px(rect.top), px(rect.width), px(rect.height)};
}

std::vector<DiffRect> diff_rects(const cv::Mat& a, const cv::Mat& b, const RegionModeParams& params) {
    std::vector<DiffRect> result;
    // Only sizes are compared here; the pixel type is left to absdiff.
    if (a.empty() || b.empty() || a.rows != b.rows || a.cols != b.cols) {
        return result;
    }
    cv::Mat d;
    cv::absdiff(a, b, d);
    cv::Mat t;
    // Pixels differing by more than 5 levels become 255, all others 0.
    cv::threshold(d, t, 5, 255, cv::THRESH_BINARY);
    const cv::Point anchor(-1, -1);
    // Closing with a 5x5 rectangle first joins nearby changed pixels, then opening with a 5x5
    // ellipse removes specks smaller than it; in the other order specks could merge into regions
    // before they are removed.
    cv::morphologyEx(t, t, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5), anchor), anchor, 1,
                     cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    cv::morphologyEx(t, t, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5), anchor), anchor, 1,
                     cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    std::vector<std::vector<cv::Point>> contours;
    // RETR_EXTERNAL keeps outer contours only, so a hole inside a changed region yields no
    // rectangle of its own.
    cv::findContours(t, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE, cv::Point(0, 0));
    for (const auto& contour : contours) {
        const cv::Rect r = cv::boundingRect(contour);
        // right and bottom are exclusive: a 3-pixel-wide box at x = 10 gives left 10, right 13.
        const DiffRect rect{double(r.x), double(r.x + r.width), double(r.y),
                            double(r.y + r.height), double(r.width), double(r.height)};
        if (!filter_rect(params, rect, d.rows, d.cols)) {
            result.push_back(rect);
        }
    }
    return result;
}

bool filter_rect(const RegionModeParams& params, const DiffRect& rect, int32_t rows, int32_t cols) {
    // Example: with 1920 columns and a width ratio of 0.05, any rectangle narrower than 96 pixels
    // is discarded before the height and area tests.
    if (rect.width < cols * params.rect_min_width_ratio) {
        return true;
    }
    if (rect.height < rows * params.rect_min_height_ratio) {
        return true;
    }
    const double area = static_cast<double>(rows) * static_cast<double>(cols);
    return (rect.width * rect.height) / area < params.rect_min_area_ratio;
}

// Median of each value and its two neighbours, an end value standing in for its missing neighbour;
// 1, 9, 2 gives 1, 2, 2, and fewer than three values come back unchanged.
std::vector<float> median3_filter(const std::vector<float>& x) {
    const std::size_t n = x.size();
    if (n < 3) {
        return x;
    }
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float a = x[i == 0 ? 0 : i - 1];
        const float b = x[i];
        const float c = x[std::min(i + 1, n - 1)];
        // max(min(a, b), min(max(a, b), c)) is the median of three without sorting.
        out[i] = std::max(std::min(a, b), std::min(std::max(a, b), c));
    }
    return out;
}

double mean_of(const std::vector<double>& x) {
    if (x.empty()) {
        return 0.0;
    }
    double sum = 0.0;
    for (double v : x) {
        sum += v;
    }
    return sum / static_cast<double>(x.size());
}

// Population deviation (divides by n, not n - 1); fewer than two values give 0.
double stddev_of(const std::vector<float>& x) {
    if (x.size() < 2) {
        return 0.0;
    }
    const double n = static_cast<double>(x.size());
    double sum = 0.0;
    for (float v : x) {
        sum += v;
    }
    const double mean = sum / n;
    double squares = 0.0;
    for (float v : x) {
        squares += (v - mean) * (v - mean);
    }
    return std::sqrt(squares / n);
}

// Median of the slopes over all pairs of distinct times, the upper middle one when their count is
// even; t = 0, 1, 2 with y = 0, 1, 4 gives slopes 1, 2, 3 and returns 2.
double theil_sen_slope(const std::vector<double>& t, const std::vector<float>& y) {
    if (t.size() < 2 || y.size() != t.size()) {
        return 0.0;
    }
    const std::size_t n = t.size();
    std::vector<double> slopes;
    slopes.reserve(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const double d = t[j] - t[i];
            // Skipping times closer than 1e-12 avoids a division by zero; when every pair is
            // skipped the result is 0.
            if (std::fabs(d) < 1e-12) {
                continue;
            }
            slopes.push_back((static_cast<double>(y[j]) - static_cast<double>(y[i])) / d);
        }
    }
    if (slopes.empty()) {
        return 0.0;
    }
    std::sort(slopes.begin(), slopes.end());
    return slopes[slopes.size() / 2];
}

// Example: 1.25 with one decimal gives 12.5, rounded to 13, then 1.3; a negative count of decimals
// rounds to tens and beyond.
double round_to_decimals(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

}  // namespace flash
