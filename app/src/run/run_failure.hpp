#pragma once

#include <stdexcept>
#include <string>

namespace app {

// A handled failure of the run: `what()` is the complete line printed on standard error,
// and the process ends with status 2.
class RunFailure : public std::runtime_error {
public:
    explicit RunFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace app
