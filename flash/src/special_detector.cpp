#include "flash/special_detector.hpp"

namespace flash {

// Placeholder until the detector lands.
std::vector<FlashFinding> SpecialFlashDetector::detect(const FrameList&, int32_t, int32_t,
                                                   const std::string&) const {
    return {};
}

}  // namespace flash
