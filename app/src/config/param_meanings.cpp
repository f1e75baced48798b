/*
 * Holds the unit and plain-language meaning of each configuration key; param_glossary pairs these
 * entries with the rows of param_table() by key to build the README's key table. The pairing is
 * strict: a table key without an entry, an entry given twice, or an entry whose key the table
 * lacks makes param_glossary throw std::logic_error. Adding, renaming or removing a parameter
 * therefore needs a matching change here. Entries may stand in any order, since the glossary
 * follows the table's order and looks each key up in a map. The unit constants keep one wording
 * for units that many keys share.
 */
#include "config/param_meanings.hpp"

namespace app {

namespace {
// Units, as the glossary's introduction explains them.
constexpr const char* kMs = "ms";
// Unit of a fraction of the picture, of its width or height, of the screen or of a set of frames:
// 0.25 of the picture is a quarter of its area. One label covers the rectangle limits, the
// video-share test and the full-frame shares alike.
constexpr const char* kShare = "share 0…1";
// Unit of how much of a frame or area is one colour, used by the *pure* keys; it is kept apart
// from kShare so the glossary tells a measure of uniformity from a measure of size.
constexpr const char* kPure = "one-colour share 0…1";
// Unit of every key compared with a similarity between two frames or two areas, so the same range
// label appears in each such row whatever detector it belongs to.
constexpr const char* kSimilarity = "similarity 0…2";
// Unit of steps and tolerances on the 8-bit gray scale: full_flash_departure,
// full_flash_blank_tolerance, moving_flash_departure and the sf_white_pd_* steps.
constexpr const char* kGray = "gray levels 0…255";
// Unit of frame counts: sf_max_lookback_frames, special_surround_window and io_ring_slots.
constexpr const char* kFrames = "frames";
// Unit of boolean keys; default_text prints a bool as true or false, so the Unit and Default
// columns use the same words.
constexpr const char* kSwitch = "true / false";
// Unit of string keys, whose defaults default_text prints in double quotes.
constexpr const char* kText = "text";
// Unit of the keys that are read but feed no rule. They still need an entry, because
// param_glossary rejects any table key that has none.
constexpr const char* kNone = "none";
// Unit of photosensitivity_display_white only. The superscript two is a UTF-8 character; cell()
// escapes only '|', so it reaches the Markdown unchanged, as do the ellipses in the range labels.
constexpr const char* kCandela = "cd/m²";
}  // namespace

// The vector is a function-local static, built once on the first call; C++ runs that
// initialisation only once even with concurrent callers, and every call returns the same vector.
// meanings_by_key in param_glossary keeps pointers to its elements. Those pointers stay valid
// because the vector is const and lives until the program ends.
const std::vector<ParamMeaning>& param_meanings() {
    // Each entry is key, unit, meaning. Keys must equal param_table() keys character for
    // character. If stable_ratio were misspelled here, param_glossary would throw on reaching the
    // table row stable_ratio, before noticing the stray entry. If the table is right but one entry
    // is extra, it throws after the loop, naming the alphabetically first leftover key, since
    // std::map keeps its keys ordered. Units that only one key uses, such as frames per second or
    // [frames, share] pairs, are written inline. The group comments only help reading; they do not
    // reach the glossary.
    static const std::vector<ParamMeaning> meanings = {
        // Scene segmentation and what counts as a still frame.
        {"stable_ratio", kSimilarity,
         "A frame at least this similar to the one before counts as still: a moving scene ends once the "
         "picture stays still (see vsp_max_stable_time_ms), and the region rules look only at still frames."},
        {"stable_max_rect_area_ratio", kShare,
         "The region rules look at a still frame only when its largest changed rectangle covers less than this "
         "share of the picture. At the default, which equals rect_min_area_ratio, they never report: raise it "
         "to switch them on."},
        {"rect_min_width_ratio", kShare, "Changed rectangles narrower than this share of the picture's width are ignored."},
        {"rect_min_height_ratio", kShare, "Changed rectangles lower than this share of the picture's height are ignored."},
        {"rect_min_area_ratio", kShare, "Changed rectangles covering less than this share of the picture are ignored."},
        {"vsp_max_stable_time_ms", kMs,
         "A moving scene ends when its frames have stayed still (see stable_ratio) for longer than this."},
        {"lock_split_similarity", kSimilarity,
         "With is_lock_special, the recording is split at the first frame less similar than this to the one "
         "before (the first frame counts as 0), and the two parts are cut into scenes separately."},
        // Video scenes: a video playing inside a still screen.
        {"video_high_similarity", kSimilarity,
         "Video-scene test: a frame more similar than this to the one before counts as unchanged."},
        {"video_scene_similarity_ratio_max", kShare,
         "Video-scene test: a still scene in which the share of unchanged frames is below this is a video "
         "playing, examined for \"stable_video\" flashes instead of by the region rules."},
        {"video_avg_fps_min", "frames per second",
         "Video-scene test by stages: the scene's changed frames per second must be at least this."},
        {"video_avg_fps_max", "frames per second",
         "Video-scene test by stages: the scene's changed frames per second must be at most this."},
        {"video_sim_ratio_stages", "[frames, share] pairs",
         "Video-scene test by stages: the first stage whose frame count is below the scene's length decides; "
         "the scene is a video when its share of unchanged frames is below the stage's share."},
        {"video_low_similarity", kSimilarity,
         "\"stable_video\": frames less similar than this to the one before are the low frames that pair up "
         "into flashes."},
        {"video_pair_near_ms", kMs, "\"stable_video\": two consecutive low frames closer than this are a flash."},
        {"video_pair_far_ms", kMs,
         "\"stable_video\": two consecutive low frames closer than this are a flash when the frame before the "
         "first one is nearly one colour (a first low frame that is nearly one colour makes a flash at any "
         "distance)."},
        {"video_neighbor_pure_ratio", kPure, "\"stable_video\": a frame more one-coloured than this is nearly one colour."},
        // The swipe detector (swipe steps only).
        {"motional_sharp_sim_delta", kSimilarity,
         "Swipe: a change of similarity from one frame to the next larger than this is a sharp change."},
        {"motional_sharp_max_span_ms", kMs, "Swipe: longest time between the two sharp changes of one swipe."},
        {"motional_mid_pure_min", kPure,
         "Swipe: the frame just before the second sharp change must be at least this one-coloured."},
        {"motional_color_jump_min", kShare,
         "Swipe: smallest jump, from frame to frame right after the second sharp change, of the share of pixels "
         "exactly at the main gray level of the frame before that change."},
        {"motional_sim_high_keep", kSimilarity,
         "Swipe: a frame more similar than this to the one before is never a sharp change."},
        {"motional_next_sim_threshold", kSimilarity,
         "Swipe: after the second sharp change, only frames less similar than this to the one before are "
         "measured for the jump."},
        // The follow-hand detector (SPECIAL scenes).
        {"special_pure_step_min", kPure,
         "Follow-hand spike: smallest change of the one-colour share on each side of the peak."},
        {"special_pure_spike", kPure,
         "Follow-hand spike: a rise or fall of the one-colour share from one frame to the next larger than this "
         "starts or ends a spike."},
        {"special_left_pure_min", kPure,
         "Follow-hand spike: the left half of the peak frame must be at least this one-coloured."},
        {"special_pure_span_max_ms", kMs,
         "Follow-hand spike: longest time from the frame before the rise to the frame of the fall."},
        {"special_isolated_low_sim", kSimilarity,
         "Follow-hand odd frame: a frame at most this similar to both of its neighbours is odd."},
        {"special_surround_sim_min", kSimilarity,
         "Follow-hand odd frame: the similarities around it must all be at least this. At the defaults, above "
         "special_isolated_low_sim, odd frames are never reported."},
        {"special_template_break", kSimilarity,
         "Follow-hand spike: a frame less similar than this to the one before, neither rise nor fall, cancels a "
         "rise that waits for its fall."},
        {"special_surround_window", kFrames,
         "Follow-hand odd frame: frames on each side that the surround check looks at (at least 1)."},
        // The region rules of still scenes.
        {"sf_max_lookback_frames", kFrames,
         "Region rules: the moment the area changed may lie at most this many frames before the frame under test."},
        {"sf_fade_abs_diff", kNone, "Read but used by no rule; kept so that configuration files setting it still load."},
        {"sf_fade_min_diff_segments", kNone,
         "Read but used by no rule; kept so that configuration files setting it still load."},
        {"sf_scene_edge_sim", kSimilarity,
         "Scene-change rule: the whole picture is back when the frame under test is more similar than this to "
         "the frame before the change (and sf_scene_mid_sim holds)."},
        {"sf_scene_mid_sim", kSimilarity,
         "Scene-change rule: the frame of the change and the frame under test must both be less similar than "
         "this to the frames before them."},
        {"sf_pure_mid_high", kPure,
         "Brief-change rule: the area must not be more one-coloured than this during the change or now."},
        {"sf_min_rect_ratio", kShare, "Brief-change rule: smallest share of the picture the changed area must cover."},
        {"sf_rect_pure_high", kPure,
         "Brief-change rule: an area more one-coloured than this before the change must also show no shift from "
         "the change to now (sf_phase_corr_max), in a whole picture that was not mostly one colour before it "
         "(sf_prev_global_pure_high)."},
        {"sf_phase_corr_max", "phase-correlation response 0…1",
         "Brief-change rule: a phase-correlation response above this between two moments means the area moved, "
         "not flashed."},
        {"sf_prev_global_pure_high", kPure,
         "Brief-change rule: for such an area, the whole picture before the change must not be more one-coloured "
         "than this."},
        {"sf_template_mid_low", kSimilarity,
         "Brief-change rule: a later frame more similar than this (up to 1) to the one before needs the area's "
         "one-colour share to drop by more than sf_pure_drop_max."},
        {"sf_pure_drop_max", kPure, "Brief-change rule: a drop of the area's one-colour share up to this is too small."},
        {"sf_rect_pure_hi_alt", kPure,
         "Brief-change rule: an area more one-coloured than this before the change must change back within "
         "sf_flash_ms_short, any other within sf_flash_ms_long."},
        {"sf_flash_ms_short", kMs, "Brief-change rule: time limit of a change of an area that was mostly one colour."},
        {"sf_flash_ms_long", kMs, "Brief-change rule: time limit of a change of any other area."},
        {"sf_white_mrt", kSimilarity,
         "White-transition rule: the area during the change and now must each be at most this similar to the "
         "area at the moment before."},
        {"sf_white_mts", kSimilarity,
         "White-transition rule: when the three frames are all more similar than this to the frames before "
         "them, their similarities must vary (sf_white_std_ts)."},
        {"sf_white_std_ts", kSimilarity,
         "White-transition rule: smallest standard deviation of those three similarities."},
        {"sf_white_pure_mid", kPure,
         "White-transition rule: when the area during the change is less one-coloured than this, its one-colour "
         "share must step by at least sf_white_min_rd on both sides of the change."},
        {"sf_white_min_rd", kPure, "White-transition rule: that smallest step of the one-colour share."},
        {"sf_white_pure_max_group", kPure,
         "White-transition rule: when the area is more one-coloured than this at any of the three moments, the "
         "gray-level rule decides (sf_white_pd_*, sf_white_mx01_max), otherwise sf_white_pure_pair_max."},
        {"sf_white_pd_same_dir", kGray,
         "White-transition gray-level rule: smallest step of the area's main gray level into and out of the "
         "change when both steps go the same way."},
        {"sf_white_pd_opposite", kGray,
         "White-transition gray-level rule: the same when the steps go opposite ways (darker, then lighter)."},
        {"sf_white_mx01_max", kPure,
         "White-transition gray-level rule: the area before and during the change must not be more one-coloured "
         "than this."},
        {"sf_white_pure_pair_max", kPure,
         "White-transition rule otherwise: the area during the change and now must not be more one-coloured than "
         "this."},
        {"sf_content_pure_end", kPure,
         "Content rule: the area must be more one-coloured than this before the flash and now."},
        {"sf_content_pure_mid", kPure, "Content rule: the area must be less one-coloured than this during the flash."},
        {"sf_content_template_min", kSimilarity,
         "Content rule: at least one of the three frames must be less similar than this to the frame before it."},
        {"sf_rect_templ_min", kSimilarity,
         "Region rules: looking back from now, a moment whose area is at least this similar (up to 1) to the area "
         "at the moment before counts as unchanged (with sf_rect_diff_max); the first that does not is the "
         "change examined."},
        {"sf_rect_diff_max", kShare,
         "Region rules: a moment counts as unchanged only when less than this share of the area differs by more "
         "than 3 gray levels from the moment before."},
        {"sf_error_iou", kShare,
         "Region rules: an earlier change belongs to the same area when the overlap of the two rectangles covers "
         "more than this share of the smaller one."},
        // Whole-screen flashes.
        {"full_frame_flash", kSwitch,
         "Reports whole-screen flashes (a white, black or inverted frame, a blank page in a transition) as "
         "\"full_frame_flash\"."},
        {"full_flash_max_run_ms", kMs,
         "Longest full-frame flash, from its first frame to the first frame after it (and never more than 240 "
         "frames)."},
        {"full_flash_departure", kGray,
         "Gray levels by which a screen cell (1/12 of the width, 1/24 of the height) must change to count as "
         "changed; also sets the full-frame change that the report and the trace show, switch on or off."},
        {"full_flash_screen_share", kShare, "Share of the screen that must change during a flash that comes back."},
        {"full_flash_agree_share", kShare,
         "Share of the screen on which the frames just before and just after that flash must agree."},
        {"full_flash_blank_share", kShare, "Share of a blank frame that must be nearly one colour."},
        {"full_flash_blank_tolerance", kGray,
         "How far \"nearly one colour\" may stray, in a cell's mean and in its spread."},
        {"full_flash_content_share", kShare,
         "Share of the screen on which the frames around a blank must show something the blank does not."},
        // Flashes inside moving content.
        {"moving_flash", kSwitch,
         "Reports flashes inside moving content (a cell of a scrolling feed drawn blank for a frame, a bar "
         "redrawn during a fling, a carousel's slide blank mid-slide) as \"moving_content_flash\", and adds the "
         "moving_change column to the trace."},
        {"moving_flash_max_run_ms", kMs,
         "Longest moving flash, from its first frame to the first frame after it (and never more than 240 "
         "frames); a region that departs for longer has changed, not flashed."},
        {"moving_flash_departure", kGray,
         "Gray levels by which a cell's mean (about 1/15 of the width) must depart from what the moved "
         "picture predicts there, and come back."},
        {"moving_flash_quiet_ms", kMs,
         "Time before and after a moving flash in which the same content must change by less than half the "
         "departure: a video, a spinner or a shimmer that changes all the time is no flash."},
        // The photosensitivity check.
        {"photosensitivity_field_width", kShare,
         "Photosensitivity check (--photosensitivity): width of a 10-degree visual field as a share of the "
         "frame's width; a flash counts when its changing area covers a quarter of such a field."},
        {"photosensitivity_field_height", kShare,
         "Photosensitivity check: height of a 10-degree visual field as a share of the frame's height."},
        {"photosensitivity_rule", kText,
         "Photosensitivity check: \"wcag\" judges flashes (more than three in one second fail); \"broadcast\" "
         "judges transitions (more than six in one second fail, four or more a second for more than 4 s within "
         "5 s is extended flashing, four to six a warning)."},
        {"photosensitivity_display_white", kCandela,
         "Photosensitivity check, broadcast rule: the luminance of the display's white; a transition is a change "
         "of 20 cd/m² whose darker state is below 160 cd/m²."},
        // The recorded step.
        {"step_name", kText,
         "Name of the recorded user step. A name containing \"拍摄照片\", \"摄像头拍摄\" or \"点击拍摄动态照片\" "
         "(a camera step) switches detection off: no findings."},
        {"operation_type", kText,
         "\"normal_swipe\" switches the swipe detector on (and with scene_type \"PLAY_VIDEO\" makes every still "
         "scene a video scene); \"follow_hand_swipe\" makes the whole recording one follow-hand (SPECIAL) scene."},
        {"swipe_type", kText, "\"swipe_photo_scroll_bar\" makes the whole recording one follow-hand (SPECIAL) scene."},
        {"action_type", kText, "\"side_swipe\" switches the swipe detector on."},
        {"scene_type", kText, "\"PLAY_VIDEO\" with operation_type \"normal_swipe\" makes every still scene a video scene."},
        {"is_lock_special", kSwitch,
         "A lock-screen step: the recording is split at lock_split_similarity, and a first finding that starts "
         "at the recording's start is dropped."},
        {"blurred_image_time_list", "list of ms", "Times of blurred frames: findings that strictly span one are dropped."},
        {"video_start_timestamp", kMs,
         "Time from which the findings' video_start_time_ms and video_end_time_ms count; 0 means the first "
         "frame's time."},
        // The similarity pass.
        {"io_ring_slots", kFrames,
         "Frames the similarity pass holds in memory at once while it decodes and compares on every core; 0 or 1 "
         "selects the plain sequential pass."},
        {"retain_gray_cache", kSwitch,
         "Keeps every decoded gray frame in memory until the run ends, so later stages decode none again; memory "
         "then grows with the recording."},
        {"exact_match_as_change", kSwitch,
         "Reads every exact correlation of 1 as a complete change, as documents made before did: for comparing "
         "new documents with old ones."},
    };
    // A reference to the static is returned, so callers share one vector instead of each receiving
    // a copy.
    return meanings;
}

}  // namespace app
