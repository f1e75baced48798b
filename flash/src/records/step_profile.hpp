#pragma once

#include "flash/flash_params.hpp"

namespace flash {

// What the recorded user step means for the analysis, decided once per run from the step
// metadata; the stages read these flags instead of the metadata texts.
struct StepProfile {
    bool camera_step = false;       // a camera step: the viewfinder moves by nature, no scenes at all
    bool follow_hand_step = false;  // the whole recording is one SPECIAL scene
    bool swipe_step = false;        // the motional detector examines ANIMATOR scenes
    bool video_playback = false;    // every STABLE scene is examined as a playing video
    bool lock_split = false;        // segmentation splits at the first frame of low similarity

    // Whether segmentation walks its windows, and so may correlate frames around large
    // drops of similarity (not for camera steps and not for steps left whole).
    bool segments_by_window() const { return !camera_step && !follow_hand_step; }
};

StepProfile profile_of(const StepMetadata& step);

}  // namespace flash
