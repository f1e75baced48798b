#include "sources/dir_source.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "sources/frame_timestamp.hpp"
#include "sources/natural_path_order.hpp"

namespace app {

namespace fs = std::filesystem;

bool is_frame_image(const fs::path& p) {
    static const std::array<const char*, 7> accepted = {".png",  ".jpg", ".jpeg", ".bmp",
                                                        ".webp", ".tif", ".tiff"};
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return std::find(accepted.begin(), accepted.end(), ext) != accepted.end();
}

flash::FrameList load_dir_frames(const std::string& directory, const SourceOptions& options) {
    std::vector<fs::path> paths;
    // The throwing forms: an error opening, querying or advancing carries the library's text.
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (entry.is_regular_file() && is_frame_image(entry.path())) {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end(), natural_path_less);

    flash::FrameList frames;
    frames.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        flash::FrameRecord frame;
        frame.path = paths[i].string();
        frame.display_path = frame.path;
        frame.index = static_cast<int32_t>(i);
        frame.timestamp_ms = frame_timestamp(options.frame_interval_ms, static_cast<int64_t>(i),
                                             paths[i].stem().string());
        frames.push_back(std::move(frame));
    }
    return frames;
}

}  // namespace app
