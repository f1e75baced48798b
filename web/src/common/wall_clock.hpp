#pragma once

#include <cstdint>

namespace web {

// Milliseconds since the Unix epoch, the unit of every job time.
int64_t now_ms();

}  // namespace web
