#include "pass/similarity_pass.hpp"

#include <cmath>

#include "metrics/flash_math.hpp"

namespace flash {

namespace {
bool is_flat(const cv::Mat& image) {
    double lo = 0.0;
    double hi = 0.0;
    cv::minMaxLoc(image, &lo, &hi);
    return lo == hi;
}

bool identical(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0.0; }
}  // namespace

float pair_similarity(const cv::Mat& prev, const cv::Mat& cur) {
    if (prev.empty() || cur.empty() || prev.rows != cur.rows || prev.cols != cur.cols) {
        return 0.0f;
    }
    const float s = std::round(template_similarity(prev, cur) * 1000.0f) / 1000.0f;
    // template_similarity maps a correlation of exactly 1 to 0 (the answer for a flat
    // template). For two identical textured frames OpenCV reports exactly 1 or 0.9999998
    // depending on rounding inside the correlation, so a perfectly still screen would
    // read as a complete change. Identical textured frames are stored as 1.
    if (s == 0.0f && !is_flat(cur) && identical(prev, cur)) {
        return 1.0f;
    }
    return s;
}

void store_pair(FrameList& frames, std::size_t i, float similarity) {
    frames[i].similarity = similarity;
    frames[i - 1].next = &frames[i];
    frames[i].prev = &frames[i - 1];
}

void sequential_similarity_pass(FrameList& frames) {
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const cv::Mat a = load_gray_frame(frames[i - 1]);
        const cv::Mat b = load_gray_frame(frames[i]);
        store_pair(frames, i, pair_similarity(a, b));
    }
}

}  // namespace flash
