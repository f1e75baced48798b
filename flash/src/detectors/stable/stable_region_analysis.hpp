#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flash/flash_finding.hpp"
#include "metrics/flash_math.hpp"
#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"
#include "detectors/stable/region_history.hpp"

namespace flash {

// Region mode of the stable detector over the scene [start, end) (at least two frames):
// follows small changed regions and reports flash-like changes, at most one per frame.
std::vector<FlashFinding> analyze_regions(const FlashParams& params, const FrameList& frames,
                                          int32_t start, int32_t end, const std::string& scene);

// Looks for a flash of `rect` of the frame diffs[current]: compares the area at the
// moments of its chain and classifies the most recent moment at which it differed.
std::optional<FlashFinding> check_region(RegionHistory& history, const std::vector<FrameDiff>& diffs,
                                         int32_t current, const DiffRect& rect,
                                         const std::string& scene, const FlashParams& params);

}  // namespace flash
