#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "flash/flash_params.hpp"

namespace flash {

class FlashDetector;

// The detectors of one run. Each says which scenes it takes; a scene goes to every
// detector that takes it, in this order, which is also the order of their findings.
using DetectorSet = std::vector<std::unique_ptr<FlashDetector>>;

// Builds a run's detectors, each from the parameters of its own stage.
using DetectorFactory = std::function<DetectorSet(const FlashParams&)>;

}  // namespace flash
