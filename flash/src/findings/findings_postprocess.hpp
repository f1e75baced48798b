#pragma once

#include <vector>

#include "flash/flash_finding.hpp"
#include "flash/flash_params.hpp"

namespace flash {

// Sorts by start time, applies the lock-special rule and the blurred-time filter, and
// merges findings that overlap in time.
std::vector<FlashFinding> postprocess_findings(std::vector<FlashFinding> findings,
                                               const FlashParams& params);

}  // namespace flash
