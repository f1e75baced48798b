#pragma once

#include <chrono>

namespace client {

// Whole seconds for a per-request time-out: ceil(seconds), at least 1. Capped
// at the largest value the HTTP library accepts (INT_MAX / 1000 seconds), so an
// absurdly large option never turns into "no time-out" or an overflow.
long whole_timeout_seconds(double seconds);

// A span for sleeps and deadlines. Values beyond about 31 years either way are
// capped so clock arithmetic cannot overflow.
std::chrono::nanoseconds bounded_duration(double seconds);

}  // namespace client
