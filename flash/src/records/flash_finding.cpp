/*
 * Names flash types for output and builds a finding that spans two frame records.
 */
#include "flash/flash_finding.hpp"

#include <utility>

namespace flash {

const char* flash_type_name(FlashType type) {
    switch (type) {
        case FlashType::stable_video:
            return "stable_video";
        case FlashType::stable_scene_change:
            return "stable_scene_change";
        case FlashType::stable_white_trans:
            return "stable_white_trans";
        case FlashType::stable_content:
            return "stable_content";
        case FlashType::motional_swipe_pure:
            return "motional_swipe_pure";
        case FlashType::special_follow_hand_pure:
            return "special_follow_hand_pure";
        case FlashType::special_follow_hand_low_similarity:
            return "special_follow_hand_low_similarity";
        case FlashType::full_frame_flash:
            return "full_frame_flash";
        case FlashType::moving_content_flash:
            return "moving_content_flash";
    }
    // Reached only for a value outside the listed enumerators, which gets an empty name.
    return "";
}

FlashFinding make_finding(const FrameRecord& first, const FrameRecord& last, FlashType flash_type, SceneType scene) {
    FlashFinding f;
    f.start_time_ms = first.timestamp_ms;
    f.end_time_ms = last.timestamp_ms;
    // The duration is the end timestamp minus the start timestamp, so it is negative when last
    // precedes first.
    f.during_time_ms = f.end_time_ms - f.start_time_ms;
    f.flash_type = flash_type;
    f.scene = scene;
    f.start_frame = first.index;
    f.end_frame = last.index;
    // The paths come from reported_name, so the display path is preferred whenever one is set.
    f.path_start = reported_name(first);
    f.path_end = reported_name(last);
    return f;
}

}  // namespace flash
