#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every tunable value of one analysis run, grouped by the stage that reads it. Each field
// is named by its JSON key; the member initialisers are the built-in defaults (the single
// source of them). The front end's parameter table maps keys and options onto these fields.
namespace flash {

struct VideoSimRatioStage {
    int32_t count = 0;
    double ratio = 0.0;

    bool operator==(const VideoSimRatioStage& o) const { return count == o.count && ratio == o.ratio; }
};

// Scene segmentation. stable_ratio is also the region mode's floor for a still frame.
struct SegmentationParams {
    double stable_ratio = 0.95;
    int64_t vsp_max_stable_time_ms = 2000;
    double lock_split_similarity = 0.2;
};

// Video-scene mode of the stable detector.
struct VideoModeParams {
    double video_high_similarity = 0.99;
    double video_scene_similarity_ratio_max = 0.3;
    double video_avg_fps_min = 20.0;
    double video_avg_fps_max = 60.0;
    std::vector<VideoSimRatioStage> video_sim_ratio_stages = {{10, 0.5}, {20, 0.4}, {30, 0.3}, {50, 0.2}, {100, 0.1}};
    double video_low_similarity = 0.5;
    int64_t video_pair_near_ms = 200;
    int64_t video_pair_far_ms = 500;
    double video_neighbor_pure_ratio = 0.7;
};

// Region mode of the stable detector: which rectangles of change count, and the classifier.
struct RegionModeParams {
    double stable_max_rect_area_ratio = 0.01;
    double rect_min_width_ratio = 0.1;
    double rect_min_height_ratio = 0.05;
    double rect_min_area_ratio = 0.01;
    int32_t sf_max_lookback_frames = 10;
    double sf_fade_abs_diff = 2.0;          // configurable, read by no analysis step
    int32_t sf_fade_min_diff_segments = 4;  // configurable, read by no analysis step
    double sf_scene_edge_sim = 0.9;
    float sf_scene_mid_sim = 0.8f;
    float sf_pure_mid_high = 0.8f;
    double sf_min_rect_ratio = 0.05;
    float sf_rect_pure_high = 0.9f;
    double sf_phase_corr_max = 0.5;
    float sf_prev_global_pure_high = 0.8f;
    float sf_template_mid_low = 0.5f;
    float sf_pure_drop_max = 0.4f;
    float sf_rect_pure_hi_alt = 0.85f;
    int64_t sf_flash_ms_short = 100;
    int64_t sf_flash_ms_long = 200;
    float sf_white_mrt = 0.9f;
    float sf_white_mts = 0.95f;
    double sf_white_std_ts = 0.01;
    float sf_white_pure_mid = 0.9f;
    float sf_white_min_rd = 0.4f;
    float sf_white_pure_max_group = 0.8f;
    float sf_white_pd_same_dir = 40.0f;
    float sf_white_pd_opposite = 20.0f;
    float sf_white_mx01_max = 0.85f;
    float sf_white_pure_pair_max = 0.85f;
    float sf_content_pure_end = 0.9f;
    float sf_content_pure_mid = 0.8f;
    float sf_content_template_min = 0.9f;
    float sf_rect_templ_min = 0.9f;
    float sf_rect_diff_max = 0.9f;
    double sf_error_iou = 0.5;
};

// The motional swipe detector.
struct SwipeParams {
    double motional_sharp_sim_delta = 0.5;
    int64_t motional_sharp_max_span_ms = 200;
    double motional_mid_pure_min = 0.2;
    double motional_color_jump_min = 0.1;
    double motional_sim_high_keep = 0.95;
    double motional_next_sim_threshold = 0.98;
};

// The special follow-hand detector.
struct FollowHandParams {
    double special_pure_step_min = 0.2;
    double special_pure_spike = 0.3;
    double special_left_pure_min = 0.5;
    int64_t special_pure_span_max_ms = 300;
    double special_isolated_low_sim = 0.6;
    double special_surround_sim_min = 0.9;
    double special_template_break = 0.5;
    int32_t special_surround_window = 3;
};

// The full-frame flash detector: whole-screen flashes that the similarity rules cannot see
// (a nearly flat frame or an inverted one correlates as no change). Off unless switched on;
// the per-frame change it reads is measured in every run.
struct FullFrameParams {
    bool full_frame_flash = false;
    // Longest time a flash may stay on screen, from its first frame to the first frame
    // after it: about what the eye takes as a blink.
    int64_t full_flash_max_run_ms = 333;
    // Gray levels by which a cell's mean must move to count as departing strongly.
    double full_flash_departure = 48.0;
    // Share of the screen that must depart for a flash that comes back ("most of it").
    double full_flash_screen_share = 0.7;
    // Share of the screen on which the frames just before and after that flash agree.
    double full_flash_agree_share = 0.8;
    // Share of the screen that must be nearly one colour in a blank frame.
    double full_flash_blank_share = 0.8;
    // Gray levels that "nearly one colour" allows, in a cell's mean and in its spread.
    int32_t full_flash_blank_tolerance = 10;
    // Share of the screen on which the frames around a blank show content the blank does not.
    double full_flash_content_share = 0.3;
};

// The detector of flashes inside moving content (a scrolling feed, a fling, a carousel):
// a region that departs from the picture the motion predicts and comes back. Off unless
// switched on; nothing of it is measured then.
struct MovingFlashParams {
    bool moving_flash = false;
    // Longest time a flash may stay, from its first frame to the first frame after it.
    int64_t moving_flash_max_run_ms = 150;
    // Gray levels by which a cell's mean must depart from the moved picture, and come back.
    int32_t moving_flash_departure = 40;
    // Time before and after a flash in which the region must not change by half the
    // departure: continuous change (a video, a spinner) is no flash.
    int64_t moving_flash_quiet_ms = 100;
};

// The recorded user step and the recording's times: they switch stages on or off and
// filter the findings.
struct StepMetadata {
    std::string step_name;
    std::string operation_type;
    std::string swipe_type;
    std::string action_type;
    std::string scene_type;
    bool is_lock_special = false;
    std::vector<int64_t> blurred_image_time_list;
    int64_t video_start_timestamp = 0;
};

// How template similarity reads a correlation of exactly 1: a perfect match, unless the
// template is flat. exact_match_as_change reads every exact 1 as a complete change, as
// documents made before this rule did.
struct SimilarityParams {
    bool exact_match_as_change = false;
};

// The photosensitivity check (--photosensitivity): the size of the visual field of 10°
// within which a flashing area must cover a quarter, as shares of the frame's width and
// height; the rule, "wcag" or "broadcast", and for the broadcast rule the display's white
// in cd/m². Read by no analysis step.
struct PhotosensitivityParams {
    double photosensitivity_field_width = 1.0 / 3.0;
    double photosensitivity_field_height = 1.0 / 3.0;
    std::string photosensitivity_rule = "wcag";
    double photosensitivity_display_white = 200.0;
};

// The similarity pass.
struct PassSettings {
    int32_t io_ring_slots = 8;
    bool retain_gray_cache = false;
};

struct FlashParams {
    SegmentationParams segmentation;
    VideoModeParams video_mode;
    RegionModeParams region_mode;
    SwipeParams swipe;
    FollowHandParams follow_hand;
    FullFrameParams full_frame;
    MovingFlashParams moving;
    StepMetadata step;
    SimilarityParams similarity;
    PassSettings pass;
    PhotosensitivityParams photosensitivity;
};

// A double threshold compared with a single-precision measure is narrowed first.
inline float narrow(double threshold) { return static_cast<float>(threshold); }

}  // namespace flash
