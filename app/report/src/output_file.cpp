/*
 * Writes a whole text to a file, replacing its contents byte for byte, and throws WriteError when
 * the file cannot be opened or written.
 */
#include "report/output_file.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "report/write_error.hpp"

namespace report {

void write_output_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) {
        throw WriteError(path);
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing and closing before the check makes buffered write errors, such as a full disk, show
    // up in fail().
    out.flush();
    out.close();
    if (out.fail()) {
        std::error_code ec;
        // Only an ordinary file we truncated; never a device such as /dev/full.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) {
            std::filesystem::remove(path, ec);
        }
        throw WriteError(path);
    }
}

}  // namespace report
