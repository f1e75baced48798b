/*
 * Funnels every write into one PassMeasurements behind a single mutex, so workers that record
 * different frames at the same time never race. Each record_* call forwards its arguments to the
 * method of the same name on measured_. finish takes the whole collection out under the same lock.
 */
#include "pass/pass_recorder.hpp"

#include <utility>

namespace flash {

void PassRecorder::record_size(int32_t index, cv::Size size) {
    const std::lock_guard<std::mutex> lock(guard_);
    measured_.record_size(index, size);
}

void PassRecorder::record_drop(int32_t later, const PhaseShift& shift) {
    const std::lock_guard<std::mutex> lock(guard_);
    measured_.record_drop(later, shift);
}

void PassRecorder::record_summary(int32_t position, const FrameSummary& summary) {
    const std::lock_guard<std::mutex> lock(guard_);
    measured_.record_summary(position, summary);
}

void PassRecorder::record_halves_pure_ratio(int32_t position, const HalvesPureRatio& ratios) {
    const std::lock_guard<std::mutex> lock(guard_);
    measured_.record_halves_pure_ratio(position, ratios);
}

void PassRecorder::record_motion(int32_t position, ContentMotion motion) {
    const std::lock_guard<std::mutex> lock(guard_);
    measured_.record_motion(position, std::move(motion));
}

PassMeasurements PassRecorder::finish() {
    const std::lock_guard<std::mutex> lock(guard_);
    // std::exchange moves the gathered records out and leaves a fresh default PassMeasurements
    // behind, so a second finish returns an empty set.
    return std::exchange(measured_, PassMeasurements{});
}

}  // namespace flash
