#pragma once

#include <cstdint>
#include <mutex>

#include <opencv2/core.hpp>

#include "metrics/flash_math.hpp"
#include "metrics/frame_summary.hpp"
#include "pass/pass_measurements.hpp"

namespace flash {

// Collects the PassMeasurements of one pass from its workers, which record different
// frames at the same time, and hands them over once every worker has stopped.
class PassRecorder {
public:
    void record_size(int32_t index, cv::Size size);
    void record_drop(int32_t later, const PhaseShift& shift);
    void record_summary(int32_t position, const FrameSummary& summary);
    void record_halves_pure_ratio(int32_t position, const HalvesPureRatio& ratios);
    void record_motion(int32_t position, ContentMotion motion);

    // Everything recorded; the recorder is left empty. Call after the last worker stopped.
    PassMeasurements finish();

private:
    std::mutex guard_;
    PassMeasurements measured_;
};

}  // namespace flash
