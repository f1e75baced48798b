#include "output/result_file.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "run/run_failure.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

void discard_partial(const std::string& path) {
    std::error_code ec;
    // Only an ordinary file we truncated; never a device such as /dev/full.
    if (fs::is_regular_file(fs::symlink_status(path, ec))) {
        fs::remove(path, ec);
    }
}

}  // namespace

void write_result_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        throw RunFailure("Cannot write " + path);
    }
    out << text;
    out.flush();
    out.close();
    if (out.fail()) {
        discard_partial(path);
        throw RunFailure("Cannot write " + path);
    }
}

}  // namespace app
