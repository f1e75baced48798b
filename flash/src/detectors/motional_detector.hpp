#pragma once

#include <optional>
#include <utility>

#include "detectors/flash_detector.hpp"
#include "flash/flash_params.hpp"

namespace flash {

// Finds swipes that pass through an almost single-coloured picture inside one ANIMATOR
// scene ("motional_swipe_pure"). Works only for swipe steps (`swipe_step`).
class MotionalFlashDetector : public FlashDetector {
public:
    MotionalFlashDetector(SwipeParams params, bool swipe_step) : params_(std::move(params)), swipe_step_(swipe_step) {}

    bool takes(SceneType type) const override { return type == SceneType::ANIMATOR; }
    std::vector<FlashFinding> detect(const SceneView& scene, FrameStore& store) const override;

    // One sharp change of similarity: the frame before it and the frame after it.
    struct SharpChange {
        const FrameRecord* before = nullptr;
        const FrameRecord* after = nullptr;
    };

private:
    std::optional<FlashFinding> test_candidate(const SharpChange& a, const SharpChange& b, const SceneView& scene,
                                               FrameStore& store) const;

    SwipeParams params_;
    bool swipe_step_;
};

}  // namespace flash
