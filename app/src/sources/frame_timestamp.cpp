#include "sources/frame_timestamp.hpp"

#include <charconv>
#include <stdexcept>

namespace app {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

int64_t frame_timestamp_from_stem(const std::string& stem) {
    std::size_t begin = 0;
    while (begin < stem.size() && !is_digit(stem[begin])) {
        ++begin;
    }
    std::size_t end = begin;
    while (end < stem.size() && is_digit(stem[end])) {
        ++end;
    }
    if (begin == end) {
        return 0;
    }
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(stem.data() + begin, stem.data() + end, value);
    if (ec != std::errc() || ptr != stem.data() + end) {
        return 0;
    }
    return value;
}

int64_t frame_timestamp(int64_t frame_interval_ms, int64_t index, const std::string& stem) {
    if (frame_interval_ms <= 0) {
        return frame_timestamp_from_stem(stem);
    }
    int64_t product = 0;
    if (__builtin_mul_overflow(frame_interval_ms, index, &product)) {
        throw std::overflow_error("--frame-interval-ms " + std::to_string(frame_interval_ms) +
                                  " times frame " + std::to_string(index) +
                                  " does not fit in a 64-bit timestamp");
    }
    return product;
}

}  // namespace app
