#pragma once

#include <array>
#include <functional>
#include <memory>

#include "flash/flash_params.hpp"

namespace flash {

class FlashDetector;

// The detectors of one run by dispatch slot: [0] STABLE scenes, [1] ANIMATOR scenes,
// [2] every other scene type; [3] every scene, after the detector of its type.
using DetectorSet = std::array<std::unique_ptr<FlashDetector>, 4>;

// Builds a run's detectors, each from the parameters of its own stage.
using DetectorFactory = std::function<DetectorSet(const FlashParams&)>;

}  // namespace flash
