#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flash/flash_finding.hpp"
#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"

namespace flash {

// Region mode of the stable detector over the scene [start, end) (at least two frames):
// follows small changed regions and reports flash-like changes.
std::vector<FlashFinding> analyze_regions(const FlashParams& params, const FrameList& frames,
                                          int32_t start, int32_t end, const std::string& scene);

}  // namespace flash
