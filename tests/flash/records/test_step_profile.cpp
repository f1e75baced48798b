/*
 * Checks that profile_of sets each StepProfile flag from a step's metadata texts: each table case
 * is built by the step helper from five strings and a lock flag, run through profile_of, and every
 * flag compared, with segments_by_window expected true just when the case is neither a camera nor
 * a follow-hand step.
 */
#include <gtest/gtest.h>

#include <string>

#include "records/step_profile.hpp"

namespace {

// One named metadata input with the five flags profile_of is expected to give for it.
struct Case {
    const char* name;
    flash::StepMetadata step;
    bool camera, follow_hand, swipe, video_playback, lock_split;
};

// Arguments fill step name, operation, swipe type, action and scene in that order; lock defaults
// to false, so only the lock-screen case sets it.
flash::StepMetadata step(const std::string& name, const std::string& operation, const std::string& swipe_type,
                         const std::string& action, const std::string& scene, bool lock = false) {
    flash::StepMetadata s;
    s.step_name = name;
    s.operation_type = operation;
    s.swipe_type = swipe_type;
    s.action_type = action;
    s.scene_type = scene;
    s.is_lock_special = lock;
    return s;
}

// The texts are compared exactly, byte for byte; the step name is searched for the
// camera steps.
TEST(StepProfile, EachFlagFollowsItsMetadata) {
    // The two PLAY_VIDEO cases expect video_playback only where the step is also a swipe step.
    const Case cases[] = {
        {"nothing declared", step("", "", "", "", ""), false, false, false, false, false},
        {"camera step inside a longer name", step(u8"打开 摄像头拍摄 页面", "", "", "", ""), true, false, false, false, false},
        {"follow-hand swipe", step("", "follow_hand_swipe", "", "", ""), false, true, false, false, false},
        {"photo scroll bar", step("", "", "swipe_photo_scroll_bar", "", ""), false, true, false, false, false},
        {"normal swipe", step("", "normal_swipe", "", "", ""), false, false, true, false, false},
        {"side swipe action", step("", "", "", "side_swipe", ""), false, false, true, false, false},
        {"playing video", step("", "normal_swipe", "", "", "PLAY_VIDEO"), false, false, true, true, false},
        {"video scene without a swipe", step("", "", "", "", "PLAY_VIDEO"), false, false, false, false, false},
        {"other letter case", step("", "Normal_swipe", "", "Side_swipe", "play_video"), false, false, false, false,
         false},
        {"lock screen", step("", "", "", "", "", true), false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const flash::StepProfile p = flash::profile_of(c.step);
        EXPECT_EQ(p.camera_step, c.camera);
        EXPECT_EQ(p.follow_hand_step, c.follow_hand);
        EXPECT_EQ(p.swipe_step, c.swipe);
        EXPECT_EQ(p.video_playback, c.video_playback);
        EXPECT_EQ(p.lock_split, c.lock_split);
        // No column holds this expectation; it is derived from the camera and follow-hand
        // expectations.
        EXPECT_EQ(p.segments_by_window(), !c.camera && !c.follow_hand);
    }
}

}  // namespace
