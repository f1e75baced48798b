#pragma once

#include <cstdint>
#include <string>

namespace app {

// Timestamp of the frame at `index` of a directory or list: `frame_interval_ms` times the
// index when the interval is above 0, else the stem's number (frame_timestamp_from_stem).
// Throws std::overflow_error when the product leaves the int64 range.
int64_t frame_timestamp(int64_t frame_interval_ms, int64_t index, const std::string& stem);

}  // namespace app
