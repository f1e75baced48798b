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

}  // namespace report
