#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame_lookup.hpp"
#include "report/run_record.hpp"

namespace report {

enum class ShotRole { before, inside, after };

struct Shot {
    std::size_t place = 0;  // place in the run's frame list
    ShotRole role = ShotRole::inside;
};

// The frames a finding's filmstrip shows: the frame before its first frame, its frames
// (evenly sampled, first and last always included, when there are more than
// `max_inside`) and the frame after its last one. Frames the run does not have are left
// out; a finding that covers no frame of the run gets no shots.
std::vector<Shot> filmstrip_shots(const Finding& finding, const std::vector<TraceFrame>& frames,
                                  const FrameLookup& lookup, std::size_t max_inside = 8);

// A frame of a failing window's filmstrip, with the area of the flash it shows.
struct WindowShot {
    Shot shot;
    Outline area;
};

// The frames a failing window of the photosensitivity check shows: for each of its first
// `flashes_shown` flashes, the frame before the flash and the flash's first frame, each
// frame once. Frames the run does not have are left out.
std::vector<WindowShot> window_shots(const FlashWindow& window, const FlashCount& count, const FrameLookup& lookup,
                                     std::size_t flashes_shown = 4);

}  // namespace report
