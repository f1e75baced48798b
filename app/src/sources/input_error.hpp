#pragma once

#include <stdexcept>
#include <string>

namespace app {

// A frame source that cannot deliver its frames (a video frame that cannot be decoded or
// written): the run ends with "Input error: " and the text, also when the source fails
// while the analysis pulls frames from it.
class InputError : public std::runtime_error {
public:
    explicit InputError(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace app
