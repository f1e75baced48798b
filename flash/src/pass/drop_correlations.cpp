/*
 * Builds a pair follow-up that, after a large score drop at a frame the predicate accepts,
 * measures the drop's phase shift and records it when one is found.
 */
#include "pass/drop_correlations.hpp"

#include <optional>
#include <utility>

#include "metrics/drop_check.hpp"

namespace flash {

PairFollowUp record_drop_correlations(PassRecorder& recorder, std::function<bool(int32_t later)> checked) {
    // The recorder is captured by reference and must outlive the returned follow-up.
    return [&recorder, checked = std::move(checked)](int32_t i, float before, float score, const cv::Mat& prev,
                                                     const cv::Mat& cur) {
        // is_large_drop runs first, so `checked` is asked only about drops.
        if (!is_large_drop(before, score) || !checked(i)) {
            return;
        }
        if (const std::optional<PhaseShift> shift = drop_phase_shift(prev, cur)) {
            recorder.record_drop(i, *shift);
        }
    };
}

}  // namespace flash
