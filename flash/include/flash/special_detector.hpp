/*
 * Declares a detector that keeps its own copy of one run's parameters and reports flash findings
 * for the frames of one scene.
 */
#pragma once

#include "flash/flash_detector.hpp"
#include "flash/flash_params.hpp"

namespace flash {

class SpecialFlashDetector : public FlashDetector {
public:
    explicit SpecialFlashDetector(FlashParams params) : params_(std::move(params)) {}

    // Const, so a call does not change the stored parameters.
    std::vector<FlashFinding> detect(const FrameList& frames, int32_t start, int32_t end,
                                     const std::string& scene) const override;

private:
    FlashParams params_;
};

}  // namespace flash
