#pragma once

#include <cstdint>

namespace app {

// What the run flow hands to the frame sources.
struct SourceOptions {
    double fps = 0.0;                // --fps; the video source uses it when above 0
    int64_t frame_interval_ms = 0;   // --frame-interval-ms; dir and list use it when above 0
};

}  // namespace app
