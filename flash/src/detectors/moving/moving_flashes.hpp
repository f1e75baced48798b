#pragma once

#include <cstdint>
#include <vector>

#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"
#include "flash/pixel_rect.hpp"
#include "metrics/content_motion.hpp"

namespace flash {

// One flash inside moving content: frames first … after − 1 show it, `after` is the first
// frame after it; `area` holds the cells that flashed, in frame pixels, on frame `first`.
struct MovingFlash {
    int32_t first = 0;
    int32_t after = 0;
    PixelRect area;
};

// Flashes whose first frame lies in [start, end), by first frame, then by the frame after.
// `motions` and `frames` hold one entry per frame of the recording, by position; only the
// frames' timestamps are read. A cell of frame `first` departs from the moved picture by at
// least the departure, and the same content, followed through the motion, departs back by
// as much within the longest run (no cell departing in between), while for the quiet time
// before and after it changes by less than half the departure; and the content around it
// moved at some time in that stretch, outside the flash's first frame and the frame after
// it (whose own motion a flash may confuse). Cells that pass with the same first frame and
// frame after make one flash. `params.moving_flash` is not consulted.
std::vector<MovingFlash> detect_moving_flashes(const std::vector<ContentMotion>& motions, const FrameList& frames,
                                               int32_t start, int32_t end, const MovingFlashParams& params);

// The least change the detector reads, in gray levels: what the pass must keep.
int32_t moving_flash_kept_level(const MovingFlashParams& params);

}  // namespace flash
