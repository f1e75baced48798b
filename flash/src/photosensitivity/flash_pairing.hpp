#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "photosensitivity/field_cover.hpp"
#include "photosensitivity/picture_transitions.hpp"

namespace flash {

// A flash of the picture: an area changed one way and back. It lasts from the first frame
// of its first change (`start_frame`) to the frame where its second change is complete
// (`end_frame`); `cells` is the area that did both.
struct SeenFlash {
    int32_t start_frame = 0;
    int32_t end_frame = 0;
    CellMask cells;
};

// Pairs each transition, in order, with the first later one that goes the other way, whose
// changed cells and its own share a quarter of a field somewhere, and that completes the
// pair within kPeriodMs of its start; each transition takes part in one flash at most. A
// transition without such a partner is a change alone and no flash. Flashes whose two
// changes happen at the same moments (areas that flash together, in step or in opposite
// phase) are one flash of their combined area. `time_ms` gives a frame's time; no flash
// spans a frame of `breaks` (ordered frames that broke the recording). The flashes come
// ordered by start frame.
std::vector<SeenFlash> pair_transitions(const std::vector<Transition>& transitions, const FieldCover& cover,
                                        const std::function<int64_t(int32_t frame)>& time_ms,
                                        const std::vector<int32_t>& breaks = {});

}  // namespace flash
