#pragma once

#include <stdexcept>
#include <string>

namespace report {

// A report or trace file could not be written; the text is "Cannot write " + path.
class WriteError : public std::runtime_error {
public:
    explicit WriteError(const std::string& path) : std::runtime_error("Cannot write " + path) {}
};

}  // namespace report
