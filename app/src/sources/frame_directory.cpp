/*
 * Makes one uniquely named temporary directory with mkdtemp when constructed and removes it and
 * its contents when destroyed. frame_path only forms names inside it and creates nothing.
 */
#include "sources/frame_directory.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace app {

namespace fs = std::filesystem;

FrameDirectory::FrameDirectory() {
    const fs::path base = fs::temp_directory_path();
    std::string pattern = (base / "glimscan-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy
    // of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp creates the directory atomically, mode 0700, under a random name.
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw fs::filesystem_error("cannot create the frame directory", base,
                                   std::error_code(errno, std::generic_category()));
    }
    path_ = fs::path(buffer.data());
}

FrameDirectory::~FrameDirectory() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing, so a failed removal is silently
    // left.
    fs::remove_all(path_, ec);
}

fs::path FrameDirectory::frame_path(int64_t index) const {
    return path_ / ("glimscan_f_" + std::to_string(index) + ".png");
}

}  // namespace app
