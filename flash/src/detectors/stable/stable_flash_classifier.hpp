#pragma once

#include <optional>

#include "detectors/stable/region_triple.hpp"
#include "flash/flash_finding.hpp"
#include "flash/flash_params.hpp"

namespace flash {

// Names the flash that the three moments of a changed area form: a stable scene change, a
// white transition, a content flash, or none. The first rule that fires decides. A NaN
// measurement never satisfies a comparison.
std::optional<FlashType> classify_region(const RegionTriple& triple, const RegionModeParams& params);

// The area passes through a mostly uniform picture between the older and current moments.
bool is_white_transition(const RegionTriple& triple, const RegionModeParams& params);

}  // namespace flash
