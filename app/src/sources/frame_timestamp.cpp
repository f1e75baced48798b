/*
 * Chooses a frame's timestamp either from the interval option with a checked multiply or, when
 * that option is 0 or negative, from the file stem.
 */
#include "sources/frame_timestamp.hpp"

#include <stdexcept>

#include "frame_names/stem_timestamp.hpp"

namespace app {

int64_t frame_timestamp(int64_t frame_interval_ms, int64_t index, const std::string& stem) {
    if (frame_interval_ms <= 0) {
        return frame_names::frame_timestamp_from_stem(stem);
    }
    int64_t product = 0;
    // The checked multiply stops int64 from wrapping; for example, interval 40 at index 3 gives
    // 120.
    if (__builtin_mul_overflow(frame_interval_ms, index, &product)) {
        throw std::overflow_error("--frame-interval-ms " + std::to_string(frame_interval_ms) +
                                  " times frame " + std::to_string(index) +
                                  " does not fit in a 64-bit timestamp");
    }
    return product;
}

}  // namespace app
