#pragma once

#include <string>

namespace app {

// Writes `text` to `path`, creating or replacing the file. Throws RunFailure
// "Cannot write " + path when the file cannot be opened, written or closed; a regular file
// left half written is removed so that a failed run never leaves a document behind.
void write_result_file(const std::string& path, const std::string& text);

}  // namespace app
