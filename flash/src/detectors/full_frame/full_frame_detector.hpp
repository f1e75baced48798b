#pragma once

#include <utility>
#include <vector>

#include "detectors/flash_detector.hpp"
#include "flash/flash_params.hpp"

namespace flash {

// Finds whole-screen flashes ("full_frame_flash") in any scene from the frame summaries the
// similarity pass kept: a short run that departs from the frames around it while those
// agree, or a blank run between frames that show content. Each finding runs from the
// run's first frame to the first frame after it and carries the scene's kind. Reports
// nothing unless switched on.
class FullFrameFlashDetector : public FlashDetector {
public:
    explicit FullFrameFlashDetector(FullFrameParams params) : params_(std::move(params)) {}

    // Every scene, whatever its type.
    bool takes(SceneType /*type*/) const override { return true; }
    std::vector<FlashFinding> detect(const SceneView& scene, FrameStore& store) const override;

private:
    FullFrameParams params_;
};

}  // namespace flash
