#pragma once

#include <utility>
#include <vector>

#include "detectors/flash_detector.hpp"
#include "flash/flash_params.hpp"

namespace flash {

// Finds flashes inside moving content ("moving_content_flash") in any scene from the
// content motion the similarity pass measured: a region that departs from the picture the
// motion predicts and comes back. Each finding runs from the flash's first frame to the
// first frame after it, carries the scene's kind and the region, and reports nothing unless
// switched on.
class MovingFlashDetector : public FlashDetector {
public:
    explicit MovingFlashDetector(MovingFlashParams params) : params_(std::move(params)) {}

    // Every scene, whatever its type: moving content is cut into scenes of any kind.
    bool takes(SceneType /*type*/) const override { return true; }
    std::vector<FlashFinding> detect(const SceneView& scene, FrameStore& store) const override;

private:
    MovingFlashParams params_;
};

}  // namespace flash
