#pragma once

#include <cstdint>
#include <functional>

#include "pass/pair_pipeline.hpp"
#include "pass/pass_recorder.hpp"

namespace flash {

// The drop check's phase correlation (metrics/drop_check.hpp) is the most expensive step
// of scene segmentation, and the similarity pass already holds both frames in memory when
// the fall becomes known, so the pass measures it on a spare core and segmentation only
// looks it up in the pass's measurements.

// A follow-up for run_pair_pipeline that records into `recorder` the drop correlation of
// every pair (later - 1, later) across a large drop for which `checked(later)` holds.
PairFollowUp record_drop_correlations(PassRecorder& recorder, std::function<bool(int32_t later)> checked);

}  // namespace flash
