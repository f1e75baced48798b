#include "common/service_log.hpp"

#include <cstdio>

namespace web {

void log_line(const std::string& text) {
    const std::string line = "glimmerscan-web: " + text + "\n";
    // One stdio call holds the stream's lock for the whole line.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string short_id(const std::string& id) { return id.substr(0, 8); }

}  // namespace web
