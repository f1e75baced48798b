#pragma once

#include <cstdint>

#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"
#include "pass/pass_measurements.hpp"

namespace flash {

// true when region mode provably finds nothing in frames [start, end), decided from the
// parameters and the frame sizes the similarity pass recorded in `measured` alone: every
// rectangle that survives filter_rect covers at least rect_min_area_ratio of its frame,
// so when stable_max_rect_area_ratio is
// not above that share and the changed frames have the scene's first frame's size, no
// frame ever counts as a small change and no region is ever followed. false whenever a
// size is not known (nothing may be skipped then).
bool region_mode_cannot_report(const RegionModeParams& params, const PassMeasurements& measured, const FrameList& frames,
                               int32_t start, int32_t end);

}  // namespace flash
