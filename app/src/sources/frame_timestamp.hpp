#pragma once

#include <cstdint>
#include <string>

namespace app {

// Milliseconds from the first run of decimal digits in a file stem; 0 when the stem has no
// digit or the number does not fit in int64.
int64_t frame_timestamp_from_stem(const std::string& stem);

// Timestamp of the frame at `index` of a directory or list: `frame_interval_ms` times the
// index when the interval is above 0, else the stem's number. Throws std::overflow_error when
// the product leaves the int64 range.
int64_t frame_timestamp(int64_t frame_interval_ms, int64_t index, const std::string& stem);

}  // namespace app
