/*
 * Collects the regular files directly inside the directory that pass the frame-image test, sorts
 * them by natural path order and turns each into a frame record. Subdirectories are not entered,
 * and each record's timestamp comes from frame_timestamp with the interval option and the file's
 * stem.
 */
#include "sources/dir_source.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "frame_names/file_kind.hpp"
#include "frame_names/natural_path_order.hpp"
#include "sources/frame_timestamp.hpp"

namespace app {

namespace fs = std::filesystem;

flash::FrameList load_dir_frames(const std::string& directory, const SourceOptions& options) {
    std::vector<fs::path> paths;
    // The throwing forms: an error opening, querying or advancing carries the library's text.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (entry.is_regular_file() && frame_names::is_frame_image(entry.path())) {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end(), frame_names::natural_path_less);

    flash::FrameList frames;
    frames.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        flash::FrameRecord frame;
        frame.path = paths[i].string();
        frame.display_path = frame.path;
        // The index is the position after sorting, so frame 0 is the naturally first name. With
        // frame_interval_ms 40, the third file (i = 2) gets timestamp 80.
        frame.index = static_cast<int32_t>(i);
        frame.timestamp_ms = frame_timestamp(options.frame_interval_ms, static_cast<int64_t>(i),
                                             paths[i].stem().string());
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace app
