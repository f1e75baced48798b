#include "pass/drop_correlations.hpp"

#include <utility>

namespace flash {

namespace {
constexpr int kStatusBarRows = 120;
}  // namespace

bool is_large_drop(float before, float after) { return after - before < -0.5f; }

std::optional<PhaseShift> drop_phase_shift(const cv::Mat& earlier, const cv::Mat& later) {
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
    return phase_shift(a, b);
}

std::optional<PhaseShift> DropCorrelations::between(const FrameRecord& earlier,
                                                    const FrameRecord& later) const {
    if (earlier.index + 1 != later.index) {
        return std::nullopt;
    }
    const auto found = shifts_.find(later.index);
    if (found == shifts_.end()) {
        return std::nullopt;
    }
    return found->second;
}

PairFollowUp record_drop_correlations(DropCorrelations& table, std::mutex& guard,
                                      std::function<bool(int32_t later)> checked) {
    return [&table, &guard, checked = std::move(checked)](int32_t i, float before, float score,
                                                          const cv::Mat& prev, const cv::Mat& cur) {
        if (!is_large_drop(before, score) || !checked(i)) {
            return;
        }
        const std::optional<PhaseShift> shift = drop_phase_shift(prev, cur);
        if (shift) {
            const std::lock_guard<std::mutex> lock(guard);
            table.record(i, *shift);
        }
    };
}

}  // namespace flash
