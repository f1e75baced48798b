#pragma once

#include "pass/drop_correlations.hpp"
#include "frames/frame_shapes.hpp"

namespace flash {

// What a similarity pass on all cores learns on the way, beyond the similarities, so that
// later stages need not decode frames again: every frame's size and the correlations
// across large drops.
struct PassMeasurements {
    FrameShapes shapes;
    DropCorrelations drops;
};

}  // namespace flash
