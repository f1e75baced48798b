#pragma once

#include <cstdint>
#include <string>

namespace frame_names {

// Milliseconds from the first run of decimal digits in a file stem; 0 when the stem has no
// digit or the number does not fit in int64.
int64_t frame_timestamp_from_stem(const std::string& stem);

}  // namespace frame_names
