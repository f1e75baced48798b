#pragma once

#include <vector>

#include "flash/flash_finding.hpp"
#include "flash/flash_params.hpp"

namespace flash {

// Sorts by start time, applies the lock-special rule (a lock-screen run's first finding at
// video_start_timestamp goes) and the blurred-time filter, and merges findings that
// overlap in time. Full-frame flashes go through these rules as a list of their own, so
// that they never merge with another finding nor change one; the two lists are then
// joined by start time, the other findings first at equal start times. Last, each finding's
// times relative to the recording's start (video_start_timestamp) are set.
std::vector<FlashFinding> postprocess_findings(std::vector<FlashFinding> findings, const StepMetadata& step);

}  // namespace flash
