/*
 * Reads the system clock as whole milliseconds since the Unix epoch.
 */
#include "common/wall_clock.hpp"

#include <chrono>

namespace web {

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace web
