#pragma once

#include <cstdint>
#include <vector>

#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"
#include "metrics/frame_summary.hpp"

namespace flash {

enum class FullFrameFlashKind : int32_t {
    // Most of the screen departs and then comes back: brightness up or down, inversion,
    // a sudden black frame.
    Return = 0,
    // Most of the screen turns nearly one colour between frames that show content, even
    // when those differ (a page that renders blank before its content appears).
    Blank = 1,
};

// One flash: frames first … after − 1 are the run, `after` the first frame after it.
struct FullFrameFlash {
    int32_t first = 0;
    int32_t after = 0;
    FullFrameFlashKind kind = FullFrameFlashKind::Return;

    bool operator==(const FullFrameFlash& o) const {
        return first == o.first && after == o.after && kind == o.kind;
    }
};

// Flashes whose first frame lies in [start, end), in order, not overlapping. `summaries`
// and `frames` hold one entry per frame of the recording, by position (their common length
// counts); only the frames' timestamps are read. The frames just before and after a run,
// and the run itself, may lie outside the range: a scene's flash is decided on the whole
// recording, and the range only tells which flashes are the scene's. The scan begins up to
// one longest run before `start`, so that a flash which began in the previous scene and
// lasts into this one is passed over here as it is in a scan of the whole recording.
// `params.full_frame_flash` is not consulted.
std::vector<FullFrameFlash> detect_full_frame_flashes(const std::vector<FrameSummary>& summaries,
                                                      const FrameList& frames, int32_t start, int32_t end,
                                                      const FullFrameParams& params);

}  // namespace flash
