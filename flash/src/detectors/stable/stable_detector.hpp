#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "detectors/flash_detector.hpp"
#include "flash/flash_params.hpp"

namespace flash {

// Finds flashes inside one STABLE scene: video-scene mode ("stable_video") when the scene
// looks like a video playing in a still frame, region mode otherwise.
class StableFlashDetector : public FlashDetector {
public:
    explicit StableFlashDetector(FlashParams params) : params_(std::move(params)) {}

    std::vector<FlashFinding> detect(const FrameList& frames, int32_t start, int32_t end,
                                     const std::string& scene) const override;

private:
    FlashParams params_;
};

}  // namespace flash
