#include "flash/stable_region_analysis.hpp"

namespace flash {

// Placeholder until region mode lands.
std::vector<FlashFinding> analyze_regions(const FlashParams&, const FrameList&, int32_t, int32_t,
                                          const std::string&) {
    return {};
}

}  // namespace flash
