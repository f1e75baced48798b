#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sources/slot_grid.hpp"
#include "sources/source_options.hpp"

namespace app {

// How the frames of a video are timed for the analysis.
struct VideoTiming {
    // Frames per second: frame (or slot) i is at i × 1000 / rate ms.
    double rate = 30.0;
    // For a variable-rate recording, the slots the analysis sees instead of its frames.
    std::optional<SlotGrid> grid;
    // Frames of the stream timed as the frame before them, and times that go back (see
    // StreamTimes).
    int32_t repeated = 0;
    int32_t went_back = 0;
    // The frames the container holds, as its demuxer counts them before any is decoded;
    // -1 when its times cannot be read. Only for telling progress: a decoder may still
    // give fewer (a file cut off).
    int32_t stored_frames = -1;
};

// The timing of `video_file`, whose container states `container_rate` (OpenCV's
// CAP_PROP_FPS). A constant-rate recording, or one whose times cannot be read, is timed
// as ever: --fps when above 0, else the container's rate, else 30 frames per second. A
// variable-rate one is analysed on a grid of slots (SlotGrid) at analysis_rate. Throws
// InputError when its grid would be too long.
VideoTiming time_video(const std::string& video_file, double container_rate, const SourceOptions& options);

}  // namespace app
