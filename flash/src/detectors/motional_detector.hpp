#pragma once

#include <optional>

#include "detectors/flash_detector.hpp"
#include "flash/flash_params.hpp"

namespace flash {

// Finds swipes that pass through an almost single-coloured picture inside one ANIMATOR
// scene ("motional_swipe_pure"). Works only for swipe steps: operation_type
// "normal_swipe" or action_type "side_swipe".
class MotionalFlashDetector : public FlashDetector {
public:
    explicit MotionalFlashDetector(FlashParams params) : params_(std::move(params)) {}

    std::vector<FlashFinding> detect(const FrameList& frames, int32_t start, int32_t end,
                                     const std::string& scene) const override;

    // One sharp change of similarity: the frame before it and the frame after it.
    struct SharpChange {
        const FrameRecord* before = nullptr;
        const FrameRecord* after = nullptr;
    };

private:
    std::optional<FlashFinding> test_candidate(const SharpChange& a, const SharpChange& b,
                                               const std::string& scene) const;

    FlashParams params_;
};

}  // namespace flash
