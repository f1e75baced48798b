/*
 * Formats millisecond times with millisecond precision and similarity values with three decimals.
 */
#include "value_text.hpp"

#include <cstdio>

namespace report {

std::string format_time(int64_t ms) {
    const bool negative = ms < 0;
    // The magnitude is found without negating ms itself, which would overflow for the smallest
    // int64. For example, -1500 gives 1500 and prints "-1.500 s".
    const uint64_t a = negative ? static_cast<uint64_t>(-(ms + 1)) + 1 : static_cast<uint64_t>(ms);
    const auto millis = static_cast<unsigned>(a % 1000);
    const uint64_t total_s = a / 1000;
    char buf[64];
    const char* sign = negative ? "-" : "";
    if (total_s < 60) {
        std::snprintf(buf, sizeof buf, "%s%u.%03u s", sign, static_cast<unsigned>(total_s), millis);
    } else if (total_s < 3600) {
        std::snprintf(buf, sizeof buf, "%s%u:%02u.%03u", sign, static_cast<unsigned>(total_s / 60),
                      static_cast<unsigned>(total_s % 60), millis);
    } else {
        // The hour count can exceed unsigned, so it is printed as unsigned long long; 3723000 ms
        // prints 1:02:03.000.
        std::snprintf(buf, sizeof buf, "%s%llu:%02u:%02u.%03u", sign,
                      static_cast<unsigned long long>(total_s / 3600),
                      static_cast<unsigned>(total_s / 60 % 60), static_cast<unsigned>(total_s % 60), millis);
    }
    return buf;
}

std::string format_similarity(float similarity) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(similarity));
    return buf;
}

}  // namespace report
