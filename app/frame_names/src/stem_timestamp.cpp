/*
 * Takes a frame's time in milliseconds from the first digit run of its file stem. For example,
 * "shot_0420_b" skips "shot_", reads "0420" and gives 420.
 */
#include "frame_names/stem_timestamp.hpp"

#include <charconv>

namespace frame_names {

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
    // A run of twenty nines overflows int64, so from_chars reports out of range and the stem
    // counts as having no time.
    if (ec != std::errc() || ptr != stem.data() + end) {
        return 0;
    }
    return value;
}

}  // namespace frame_names
