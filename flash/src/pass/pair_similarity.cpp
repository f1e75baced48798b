#include "pass/pair_similarity.hpp"

#include <algorithm>

#include "metrics/flash_math.hpp"

namespace flash {

namespace {

bool comparable(const cv::Mat& prev, const cv::Mat& cur) {
    return !prev.empty() && !cur.empty() && prev.rows == cur.rows && prev.cols == cur.cols;
}

bool identical(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0.0; }

}  // namespace

float pair_similarity(const cv::Mat& prev, const cv::Mat& cur, const SimilarityParams& rule) {
    if (!comparable(prev, cur)) {
        return 0.0f;
    }
    return stored_similarity_of_match(best_match(prev, cur), prev, cur, rule);
}

float stored_similarity_of_match(double m, const cv::Mat& prev, const cv::Mat& cur, const SimilarityParams& rule) {
    const float s = rounded_similarity(similarity_of_match(m, m == 1.0 && (rule.exact_match_as_change || is_flat(cur))));
    // Reading every exact correlation of 1 as a change, a perfectly still screen of
    // identical textured frames would read as a complete change whenever OpenCV's rounding
    // gives exactly 1 rather than 0.9999998; such frames have always been stored as 1.
    if (rule.exact_match_as_change && s == 0.0f && !is_flat(cur) && identical(prev, cur)) {
        return 1.0f;
    }
    return s;
}

std::optional<float> certain_similarity(const CorrelationEstimate& estimate, const SimilarityParams& rule) {
    const double low = estimate.value - estimate.bound;
    const double high = estimate.value + estimate.bound;
    // A correlation of 0 stores 0, one a hair below it almost 1.
    if (low <= 0.0 && high >= 0.0) {
        return std::nullopt;
    }
    // OpenCV clamps its value to [-1, 1] and stores it as a float; rounding to float is
    // monotonic, so the value it stores lies between these two.
    const float lowest = static_cast<float>(std::max(low, -1.0));
    const float highest = static_cast<float>(std::min(high, 1.0));
    // With exact ones read as changes, a pair that may reach 1 stores 0 or 1 by OpenCV's
    // own rounding, which only the match can tell.
    if (rule.exact_match_as_change && highest == 1.0f) {
        return std::nullopt;
    }
    // The stored similarity rises with m above 0 (an exact 1 of a textured template stores
    // 1, the top) and falls with m below 0, so the ends of the range decide for all of it.
    const float at_lowest = rounded_similarity(similarity_of_match(lowest, false));
    const float at_highest = rounded_similarity(similarity_of_match(highest, false));
    if (at_lowest != at_highest) {
        return std::nullopt;
    }
    return at_lowest;
}

PairOutcome fast_pair_similarity(const MeasuredFrame& prev, const MeasuredFrame& cur, const SimilarityParams& rule) {
    if (!comparable(prev.gray, cur.gray)) {
        return {0.0f, false};
    }
    // OpenCV answers a flat template with exactly 1 before it looks at the image, and
    // template_similarity reads that as 0, whatever the rule for exact ones.
    if (is_flat(cur.moments)) {
        return {0.0f, false};
    }
    const std::optional<CorrelationEstimate> estimate =
        estimate_correlation(prev.moments, cur.moments, cross_sum(prev.gray, cur.gray));
    if (estimate) {
        if (const std::optional<float> s = certain_similarity(*estimate, rule)) {
            return {*s, false};
        }
    }
    return {pair_similarity(prev.gray, cur.gray, rule), true};
}

}  // namespace flash
