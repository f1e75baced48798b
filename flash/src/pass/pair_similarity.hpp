#pragma once

#include <optional>

#include <opencv2/core.hpp>

#include "flash/flash_params.hpp"
#include "metrics/exact_correlation.hpp"

namespace flash {

// Similarity of `cur` to `prev` as stored in FrameRecord::similarity: 0 when either is
// empty or their sizes differ, else template_similarity (cv::matchTemplate) rounded to
// three decimals in single precision.
float pair_similarity(const cv::Mat& prev, const cv::Mat& cur, const SimilarityParams& rule);

// What pair_similarity stores for two frames of the same size whose match gave `m`.
float stored_similarity_of_match(double m, const cv::Mat& prev, const cv::Mat& cur, const SimilarityParams& rule);

// The similarity pair_similarity stores for two non-flat frames whose correlation is
// `estimate`, when every value cv::matchTemplate can give within the estimate's bound
// stores that same similarity; nothing when the match alone can tell.
std::optional<float> certain_similarity(const CorrelationEstimate& estimate, const SimilarityParams& rule);

// A gray frame with its moments, measured once for both of its pairs.
struct MeasuredFrame {
    cv::Mat gray;
    PixelMoments moments;
};

struct PairOutcome {
    float similarity = 0.0f;
    bool matched = false;  // true when the exact correlation could not decide and the match ran
};

// pair_similarity, bit for bit, computed from the exact correlation where that decides
// and with cv::matchTemplate otherwise.
PairOutcome fast_pair_similarity(const MeasuredFrame& prev, const MeasuredFrame& cur, const SimilarityParams& rule);

}  // namespace flash
