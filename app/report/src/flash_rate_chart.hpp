#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/run_record.hpp"
#include "timeline_data.hpp"

namespace report {

// The photosensitivity check's flashes per second over the recording as an inline SVG:
// for every frame the most flashes of one field in the second up to it, general and red,
// with the limit of three drawn across. At most `max_points` steps per line (the highest
// value of the frames each stands for), so one second over the limit stays visible.
std::string flash_rate_chart(const PhotosensitivityCheck& check, const TimelineAxis& axis, std::size_t frames,
                             std::size_t max_points = 1000);

// The same for the broadcast rule's transitions: for every frame the most transitions of
// one field in the second up to it, general and red, the warning at four and the limit of
// six drawn across, and the windows of each band (warning, extended, fail) shaded.
std::string transition_rate_chart(const BroadcastCheck& check, const TimelineAxis& axis,
                                  const std::vector<TraceFrame>& frames, std::size_t max_points = 1000);

}  // namespace report
