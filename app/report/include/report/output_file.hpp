#pragma once

#include <string>

namespace report {

// Writes `text` to `path`, creating or replacing the file. Throws WriteError when the file
// cannot be opened, written or closed; a regular file left half written is removed, so a
// failed run leaves no partial document, trace or report behind.
void write_output_file(const std::string& path, const std::string& text);

}  // namespace report
