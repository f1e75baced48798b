/*
 * Converts seconds given as a double into bounded values: whole seconds for libcurl time-outs and
 * a clamped std::chrono duration. Both functions accept NaN and out-of-range input without
 * overflowing.
 */
#include "client/timeouts.hpp"

#include <climits>
#include <cmath>

namespace client {

namespace {
// libcurl keeps time-outs in milliseconds in an int.
constexpr long max_timeout_seconds = INT_MAX / 1000;
// 1e9 seconds is 1e18 nanoseconds, which is below the int64 maximum of about 9.22e18, so the cast
// below cannot overflow.
constexpr double max_duration_seconds = 1e9;
}  // namespace

// Rounds up to at least 1: 0.2 gives 1 and 2.1 gives 3, while zero, a negative value or NaN gives
// 1. Values at or above INT_MAX / 1000 (2147483 where int has 32 bits) are capped there.
long whole_timeout_seconds(double seconds) {
    const double whole = std::ceil(seconds);
    if (!(whole >= 1.0)) {  // also catches NaN
        return 1;
    }
    if (whole >= static_cast<double>(max_timeout_seconds)) {
        return max_timeout_seconds;
    }
    return static_cast<long>(whole);
}

std::chrono::nanoseconds bounded_duration(double seconds) {
    // NaN gives zero and infinities are clamped; negative durations are kept.
    if (std::isnan(seconds)) {
        return std::chrono::nanoseconds(0);
    }
    if (seconds > max_duration_seconds) {
        seconds = max_duration_seconds;
    } else if (seconds < -max_duration_seconds) {
        seconds = -max_duration_seconds;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

}  // namespace client
