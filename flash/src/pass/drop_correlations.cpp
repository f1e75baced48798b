#include "pass/drop_correlations.hpp"

#include <utility>

namespace flash {

namespace {
// A fall of similarity by more than this between neighbours is worth a closer look.
constexpr float kLargeDrop = 0.5f;
}  // namespace

bool is_large_drop(float before, float after) { return after - before < -kLargeDrop; }

std::optional<PhaseShift> drop_phase_shift(const cv::Mat& earlier, const cv::Mat& later,
                                           const PhaseCorrelation& correlate) {
    if (earlier.rows <= kStatusBarRows || later.rows <= kStatusBarRows) {
        return std::nullopt;
    }
    // Frames of different size cannot be phase-correlated.
    if (earlier.rows != later.rows || earlier.cols != later.cols) {
        return std::nullopt;
    }
    cv::Mat a;
    cv::Mat b;
    earlier.rowRange(kStatusBarRows, earlier.rows).convertTo(a, CV_32F, 1.0, 0.0);
    later.rowRange(kStatusBarRows, later.rows).convertTo(b, CV_32F, 1.0, 0.0);
    return correlate(a, b);
}

PairFollowUp record_drop_correlations(FrameStore& store, std::function<bool(int32_t later)> checked) {
    return [&store, checked = std::move(checked)](int32_t i, float before, float score, const cv::Mat& prev,
                                                  const cv::Mat& cur) {
        if (!is_large_drop(before, score) || !checked(i)) {
            return;
        }
        if (const std::optional<PhaseShift> shift = drop_phase_shift(prev, cur)) {
            store.record_drop(i, *shift);
        }
    };
}

}  // namespace flash
