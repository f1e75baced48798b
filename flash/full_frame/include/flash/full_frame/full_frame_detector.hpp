#pragma once

#include <cstdint>
#include <vector>

#include "flash/full_frame/frame_summary.hpp"

namespace flash {

// Tuning of the whole-screen flash detector; the fields other than `enabled` are the
// configuration keys "full_flash_" + field name.
struct FullFrameFlashParams {
    bool enabled = false;
    // Longest time a flash may stay on screen: from its first frame to the first frame
    // after it, in milliseconds. About what the eye takes as a blink.
    int64_t max_run_ms = 333;
    // Gray levels by which a cell's mean must move to count as departing strongly.
    double departure = 48.0;
    // Share of the screen that must depart for a flash that comes back ("most of it").
    double screen_share = 0.7;
    // Share of the screen on which the frames just before and after that flash agree.
    double agree_share = 0.8;
    // Share of the screen that must be nearly one colour in a blank frame.
    double blank_share = 0.8;
    // Gray levels that "nearly one colour" allows, in a cell's mean and in its spread.
    int32_t blank_tolerance = 10;
    // Share of the screen on which the frames around a blank must show content that the
    // blank does not.
    double content_share = 0.3;
};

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

// Flashes whose first frame lies in [start, end), in order, not overlapping. The frames
// just before and after a run, and the run itself, may lie outside that range: a scene's
// flash is decided on the whole recording, so the range only tells which flashes are the
// scene's. `summaries` and `timestamps_ms` hold one entry per frame of the recording
// (their common length counts); `params.enabled` is not consulted.
std::vector<FullFrameFlash> detect_full_frame_flashes(const std::vector<FrameSummary>& summaries,
                                                      const std::vector<int64_t>& timestamps_ms,
                                                      int32_t start, int32_t end,
                                                      const FullFrameFlashParams& params);

// Per frame, the share of the screen (0 … 1) that departs strongly from the previous
// frame: what a timeline shows of these flashes whether or not the detector runs. 0 for
// the first frame and wherever a frame is absent or of another size.
std::vector<float> full_frame_change_series(const std::vector<FrameSummary>& summaries,
                                            const FullFrameFlashParams& params);

}  // namespace flash
