#pragma once

#include <stdexcept>
#include <string>

namespace app {

// A configuration file that cannot be used: the run ends before any frame is loaded.
class ConfigError : public std::runtime_error {
public:
    explicit ConfigError(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace app
