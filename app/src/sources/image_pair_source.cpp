/*
 * Builds a two-frame list, timing each frame by its stem. The second timestamp is moved to one
 * millisecond after the first when the stems would not keep the frames strictly increasing.
 */
#include "sources/image_pair_source.hpp"

#include <filesystem>
#include <limits>
#include <stdexcept>

#include "frame_names/stem_timestamp.hpp"

namespace app {

namespace {

flash::FrameRecord pair_frame(const std::string& path, int32_t index) {
    flash::FrameRecord frame;
    frame.path = path;
    frame.display_path = path;
    frame.index = index;
    frame.timestamp_ms = frame_names::frame_timestamp_from_stem(std::filesystem::path(path).stem().string());
    return frame;
}

}  // namespace

flash::FrameList load_image_pair_frames(const std::string& prev_path,
                                        const std::string& next_path) {
    flash::FrameList frames{pair_frame(prev_path, 0), pair_frame(next_path, 1)};
    // Equal or backward stems, for example 500 and 500, give the second frame 501. At the int64
    // maximum there is no later value, so the function throws instead of wrapping.
    if (frames[0].timestamp_ms >= frames[1].timestamp_ms) {
        if (frames[0].timestamp_ms == std::numeric_limits<int64_t>::max()) {
            throw std::overflow_error("no timestamp after " + std::to_string(frames[0].timestamp_ms) +
                                      " for the second image");
        }
        frames[1].timestamp_ms = frames[0].timestamp_ms + 1;
    }
    return frames;
}

}  // namespace app
