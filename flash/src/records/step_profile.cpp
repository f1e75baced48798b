#include "records/step_profile.hpp"

#include <algorithm>
#include <iterator>
#include <string>

namespace flash {

namespace {

// Steps that take photos or videos with the camera.
bool names_camera_step(const std::string& step_name) {
    static const char* const camera_steps[] = {
        u8"拍摄照片",          // take a photo
        u8"摄像头拍摄",        // camera shooting
        u8"点击拍摄动态照片",  // tap to take a live photo
    };
    return std::any_of(std::begin(camera_steps), std::end(camera_steps),
                       [&](const char* name) { return step_name.find(name) != std::string::npos; });
}

}  // namespace

StepProfile profile_of(const StepMetadata& step) {
    StepProfile p;
    p.camera_step = names_camera_step(step.step_name);
    p.follow_hand_step = step.swipe_type == "swipe_photo_scroll_bar" || step.operation_type == "follow_hand_swipe";
    p.swipe_step = step.operation_type == "normal_swipe" || step.action_type == "side_swipe";
    p.video_playback = step.operation_type == "normal_swipe" && step.scene_type == "PLAY_VIDEO";
    p.lock_split = step.is_lock_special;
    return p;
}

}  // namespace flash
