#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "detectors/flash_detector.hpp"
#include "detectors/stable/region_history.hpp"
#include "flash/flash_finding.hpp"
#include "flash/flash_params.hpp"
#include "frames/frame_store.hpp"

namespace flash {

// Region mode of the stable detector over a scene of at least two frames: follows small
// changed regions of frames still above `stable_ratio` and reports flash-like changes, at
// most one per frame. Areas are compared by template similarity under `rule`.
std::vector<FlashFinding> analyze_regions(const RegionModeParams& params, double stable_ratio,
                                          const SimilarityParams& rule, const SceneView& scene, FrameStore& store);

// Looks for a flash of `rect` of the frame diffs[current]: compares the area at the
// moments of its chain and classifies the most recent moment at which it differed. A
// chain through an unreadable frame shows nothing.
std::optional<FlashFinding> check_region(RegionHistory& history, const std::vector<FrameDiff>& diffs,
                                         int32_t current, const DiffRect& rect, const SceneView& scene,
                                         const RegionModeParams& params, double stable_ratio,
                                         const SimilarityParams& rule, FrameStore& store);

}  // namespace flash
