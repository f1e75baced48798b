#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "flash/frame_record.hpp"
#include "flash/pixel_rect.hpp"

namespace flash {

// The kinds of flash the detectors report; flash_type_name gives the document's text.
enum class FlashType {
    stable_video,
    stable_scene_change,
    stable_white_trans,
    stable_content,
    motional_swipe_pure,
    special_follow_hand_pure,
    special_follow_hand_low_similarity,
    full_frame_flash,
    moving_content_flash,
};

const char* flash_type_name(FlashType type);

// One detected flash: the eleven members of a result-document finding, and where the
// picture changed, which the document leaves out.
struct FlashFinding {
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    int64_t during_time_ms = 0;
    // Relative to the recording's start: set once, by post-processing (findings stage).
    int64_t video_start_time_ms = 0;
    int64_t video_end_time_ms = 0;
    FlashType flash_type = FlashType::stable_video;
    SceneType scene = SceneType::STABLE;
    int32_t start_frame = -1;
    int32_t end_frame = -1;
    std::string path_start;
    std::string path_end;
    // Region mode and moving flashes only: the changed rectangle the finding was classified
    // on (a moving flash's on its first frame), for the report.
    // Merging keeps the earlier finding's rectangle.
    std::optional<PixelRect> changed_area;
};

// The only way detectors build findings; the times relative to the recording's start
// are left at 0 for post-processing.
FlashFinding make_finding(const FrameRecord& first, const FrameRecord& last, FlashType flash_type, SceneType scene);

}  // namespace flash
