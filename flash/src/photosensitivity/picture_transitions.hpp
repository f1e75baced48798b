#pragma once

#include <cstdint>
#include <vector>

#include "photosensitivity/field_cover.hpp"
#include "photosensitivity/light_tracker.hpp"

namespace flash {

// A change of the picture: over the steps first_step … last_step (step s leads from frame
// s − 1 to frame s), cells that cover at least a quarter of a field moved one way, one
// step after the other. `cells` holds every cell that moved that way during it.
struct Transition {
    int32_t direction = 0;
    int32_t first_step = 0;
    int32_t last_step = 0;
    CellMask cells;
};

// The transitions of the picture made by the cells' changes, ordered by first step, then
// brighter before darker. A step belongs to a transition of a direction when the cells
// in the middle of a change that way at that step cover a quarter of a field somewhere.
std::vector<Transition> picture_transitions(const std::vector<CellChange>& changes, int32_t frame_count,
                                            const FieldCover& cover);

}  // namespace flash
