#include "metrics/drop_check.hpp"

#include <algorithm>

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

bool drop_check_reachable(int32_t later, const std::function<int64_t(int32_t)>& time_at, int32_t count) {
    // Windows that hold both frames start at d in [later - (W - 1), later - 1] and span the
    // gaps (k, k + 1) for k in [d, d + W - 2].
    const int32_t first = std::max(later - (kSceneWindowFrames - 1), 0);
    int32_t last = later + kSceneWindowFrames - 3;
    if (count >= 0) {
        last = std::min(last, count - 2);
    }
    for (int32_t k = first; k <= last; ++k) {
        if (time_at(k + 1) - time_at(k) <= kStableEndMaxGapMs) {
            return true;
        }
    }
    return false;
}

}  // namespace flash
