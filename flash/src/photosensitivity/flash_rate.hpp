#pragma once

#include <cstdint>
#include <vector>

#include "photosensitivity/field_cover.hpp"
#include "photosensitivity/flash_pairing.hpp"

namespace flash {

// A stretch of the recording covered by one-second periods that hold too many flashes of
// one field: from the start of its first flash to the end of its last.
struct TooManyFlashes {
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    std::vector<std::size_t> flashes;  // the flashes counted in those periods, in order
};

// How often the flashes come, field by field.
struct FlashRateCount {
    int32_t max_per_second = 0;            // most flashes of one field within one second
    std::vector<TooManyFlashes> failing;   // ordered, never overlapping
    std::vector<int32_t> per_second;       // per frame: most flashes of one field in the second up to it
};

// Counts `flashes` (ordered by start frame; frame times from `times_ms`) for each place of
// the field: a flash counts for a place whose field its area covers a quarter of. A period
// holds a flash when the flash starts and ends within it; a period of one second may
// begin before the first frame or end after the last, where nothing was recorded.
FlashRateCount count_flash_rate(const std::vector<SeenFlash>& flashes, const std::vector<int64_t>& times_ms,
                                const FieldCover& cover);

}  // namespace flash
