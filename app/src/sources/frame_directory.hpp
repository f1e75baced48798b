#pragma once

#include <cstdint>
#include <filesystem>

namespace app {

// A private directory for the frame images of one run: created below the system temporary
// directory with an unpredictable name and mode 0700, removed with its content when the
// owner goes away. Concurrent runs never share frame files, and nothing is left behind.
class FrameDirectory {
public:
    FrameDirectory();  // throws std::filesystem::filesystem_error when it cannot be created
    ~FrameDirectory();
    FrameDirectory(const FrameDirectory&) = delete;
    FrameDirectory& operator=(const FrameDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // "glimscan_f_" + index + ".png" inside the directory.
    std::filesystem::path frame_path(int64_t index) const;

private:
    std::filesystem::path path_;
};

}  // namespace app
