/*
 * Builds the single table that links each FlashParams field to its JSON key, its command-line
 * option, its help text and its group, and answers two questions about a row: the name of its
 * value type and the help title of its group. Each row's member is a pointer to one instantiation
 * of field_of, made through the `at` alias, so code holding a FlashParams can visit the variant
 * and reach the field by reference with the field's own type. The table is a function-local static
 * that is built on the first call and handed out by const reference after that. value_type_name
 * depends on the order of the variant's alternatives, and help_group_name depends only on the
 * group.
 */
#include "config/param_table.hpp"

namespace app {

namespace {
using P = FlashParams;
using Seg = flash::SegmentationParams;
using Video = flash::VideoModeParams;
using Region = flash::RegionModeParams;
using Swipe = flash::SwipeParams;
using Hand = flash::FollowHandParams;
using Full = flash::FullFrameParams;
using Moving = flash::MovingFlashParams;
using Step = flash::StepMetadata;
using Pass = flash::PassSettings;
using Similarity = flash::SimilarityParams;
using Photo = flash::PhotosensitivityParams;

// at<&FlashParams::stage, &Stage::field> is the address of the field_of instantiation for that
// pair. It is a plain function pointer of type T& (*)(FlashParams&), where T is the field's
// declared type, and that type alone decides which ParamMember alternative the row holds. A field
// whose type is not one of the variant's alternatives stops the table from compiling. For example,
// at<&P::segmentation, &Seg::stable_ratio> reaches params.segmentation.stable_ratio on whichever
// FlashParams it is called with.
template <auto Stage, auto Field>
constexpr auto at = &field_of<Stage, Field>;

// Short names for the groups keep each row compact. The group is the fourth member of every row
// below, and help_group_name turns it into the row's help title.
constexpr ParamGroup T = ParamGroup::Threshold;
// M marks the eight step-metadata rows, from step_name to video_start_timestamp. None of them has
// a command-line option.
constexpr ParamGroup M = ParamGroup::Metadata;
// IO is used by the two pass settings, io_ring_slots and retain_gray_cache.
constexpr ParamGroup IO = ParamGroup::IO;
constexpr ParamGroup F = ParamGroup::FullFrame;
constexpr ParamGroup MF = ParamGroup::MovingFlash;
// C is used only by the exact_match_as_change row.
constexpr ParamGroup C = ParamGroup::Compatibility;
// PS covers the four photosensitivity rows: the field's width share, its height share, the rule
// and the display's white.
constexpr ParamGroup PS = ParamGroup::Photosensitivity;
}  // namespace

// A row carries no FlashParams object of its own. Its member, once visited, yields a reference
// into whichever FlashParams is passed in, so one table serves both to fill a FlashParams from
// configuration and to lay command-line overrides on top of it.
const std::vector<ParamRow>& param_table() {
    // The static is built once, on the first call, with initialization that the language guards
    // against concurrent first calls. It lives until exit, so callers may keep the returned
    // reference and the string pointers inside it. param_meanings() is declared to follow this
    // order key by key, so adding, removing or moving a row here needs the same change there. Rows
    // whose option is the empty string, such as the sf_ thresholds and video_sim_ratio_stages,
    // make has_option() false and have no command-line option.
    static const std::vector<ParamRow> table = {
        {"stable_ratio", "stable-ratio", "Pure-stable / VSP stable similarity floor", T,
         at<&P::segmentation, &Seg::stable_ratio>},
        {"stable_max_rect_area_ratio", "stable-max-rect-area-ratio",
         "Max diff-rect area ratio for stable frame", T, at<&P::region_mode, &Region::stable_max_rect_area_ratio>},
        {"rect_min_width_ratio", "rect-min-width-ratio", "filter_rect min width vs image width",
         T, at<&P::region_mode, &Region::rect_min_width_ratio>},
        {"rect_min_height_ratio", "rect-min-height-ratio",
         "filter_rect min height vs image height", T, at<&P::region_mode, &Region::rect_min_height_ratio>},
        {"rect_min_area_ratio", "rect-min-area-ratio", "filter_rect min area vs image", T,
         at<&P::region_mode, &Region::rect_min_area_ratio>},
        {"vsp_max_stable_time_ms", "vsp-max-stable-time-ms",
         "VideoSceneParser long-stable max span (ms)", T, at<&P::segmentation, &Seg::vsp_max_stable_time_ms>},
        {"lock_split_similarity", "lock-split-similarity",
         "Lock-special split on template similarity below this", T, at<&P::segmentation, &Seg::lock_split_similarity>},
        {"video_high_similarity", "video-high-similarity",
         "Count frames above this as high-sim in video scene test", T,
         at<&P::video_mode, &Video::video_high_similarity>},
        {"video_scene_similarity_ratio_max", "video-scene-sim-ratio",
         "If high-sim fraction below this, classify as video scene", T,
         at<&P::video_mode, &Video::video_scene_similarity_ratio_max>},
        {"video_avg_fps_min", "video-fps-min", "Video scene: min average motion FPS", T,
         at<&P::video_mode, &Video::video_avg_fps_min>},
        {"video_avg_fps_max", "video-fps-max", "Video scene: max average motion FPS", T,
         at<&P::video_mode, &Video::video_avg_fps_max>},
        {"video_sim_ratio_stages", "", "", T, at<&P::video_mode, &Video::video_sim_ratio_stages>},
        {"video_low_similarity", "video-low-similarity",
         "stable_video: template similarity below this counts as low", T,
         at<&P::video_mode, &Video::video_low_similarity>},
        {"video_pair_near_ms", "video-pair-near-ms",
         "stable_video: pair interval (ms) for near low-sim frames", T, at<&P::video_mode, &Video::video_pair_near_ms>},
        {"video_pair_far_ms", "video-pair-far-ms",
         "stable_video: max interval with high-pure neighbor", T, at<&P::video_mode, &Video::video_pair_far_ms>},
        {"video_neighbor_pure_ratio", "video-neighbor-pure-ratio",
         "stable_video: prev-frame pure ratio threshold", T, at<&P::video_mode, &Video::video_neighbor_pure_ratio>},
        {"motional_sharp_sim_delta", "motional-sharp-delta",
         "Swipe: abs template sim step to mark sharp change", T, at<&P::swipe, &Swipe::motional_sharp_sim_delta>},
        {"motional_sharp_max_span_ms", "motional-sharp-max-ms",
         "Swipe: max time between two sharp changes (ms)", T, at<&P::swipe, &Swipe::motional_sharp_max_span_ms>},
        {"motional_mid_pure_min", "motional-mid-pure-min",
         "Swipe: min pure-color ratio on middle frame", T, at<&P::swipe, &Swipe::motional_mid_pure_min>},
        {"motional_color_jump_min", "motional-color-jump-min",
         "Swipe: min adjacent pure-ratio jump", T, at<&P::swipe, &Swipe::motional_color_jump_min>},
        {"motional_sim_high_keep", "motional-sim-keep",
         "Swipe: reset prev if similarity above this", T, at<&P::swipe, &Swipe::motional_sim_high_keep>},
        {"motional_next_sim_threshold", "motional-next-sim-threshold",
         "Swipe: scan forward while similarity below this", T,
         at<&P::swipe, &Swipe::motional_next_sim_threshold>},
        {"special_pure_step_min", "special-pure-delta-min",
         "Follow-hand pure: min step on both sides of peak", T, at<&P::follow_hand, &Hand::special_pure_step_min>},
        {"special_pure_spike", "special-pure-spike",
         "Follow-hand: rise/fall of pure ratio to start/end spike", T, at<&P::follow_hand, &Hand::special_pure_spike>},
        {"special_left_pure_min", "special-left-pure-min",
         "Follow-hand: min left-half pure ratio at peak", T, at<&P::follow_hand, &Hand::special_left_pure_min>},
        {"special_pure_span_max_ms", "special-span-max-ms",
         "Follow-hand pure flash max span (ms)", T, at<&P::follow_hand, &Hand::special_pure_span_max_ms>},
        {"special_isolated_low_sim", "special-isolated-low-sim",
         "Follow-hand: both neighbors must be at or below this sim to qualify", T,
         at<&P::follow_hand, &Hand::special_isolated_low_sim>},
        {"special_surround_sim_min", "special-surround-sim",
         "Follow-hand: min similarity in surround window", T, at<&P::follow_hand, &Hand::special_surround_sim_min>},
        {"special_template_break", "special-template-break",
         "Follow-hand: reset spike tracking if sim below this", T, at<&P::follow_hand, &Hand::special_template_break>},
        {"special_surround_window", "special-surround-window",
         "Follow-hand: frames on each side for surround check", T,
         at<&P::follow_hand, &Hand::special_surround_window>},
        {"sf_max_lookback_frames", "", "", T, at<&P::region_mode, &Region::sf_max_lookback_frames>},
        {"sf_fade_abs_diff", "", "", T, at<&P::region_mode, &Region::sf_fade_abs_diff>},
        {"sf_fade_min_diff_segments", "", "", T, at<&P::region_mode, &Region::sf_fade_min_diff_segments>},
        {"sf_scene_edge_sim", "", "", T, at<&P::region_mode, &Region::sf_scene_edge_sim>},
        {"sf_scene_mid_sim", "", "", T, at<&P::region_mode, &Region::sf_scene_mid_sim>},
        {"sf_pure_mid_high", "", "", T, at<&P::region_mode, &Region::sf_pure_mid_high>},
        {"sf_min_rect_ratio", "", "", T, at<&P::region_mode, &Region::sf_min_rect_ratio>},
        {"sf_rect_pure_high", "", "", T, at<&P::region_mode, &Region::sf_rect_pure_high>},
        {"sf_phase_corr_max", "", "", T, at<&P::region_mode, &Region::sf_phase_corr_max>},
        {"sf_prev_global_pure_high", "", "", T, at<&P::region_mode, &Region::sf_prev_global_pure_high>},
        {"sf_template_mid_low", "", "", T, at<&P::region_mode, &Region::sf_template_mid_low>},
        {"sf_pure_drop_max", "", "", T, at<&P::region_mode, &Region::sf_pure_drop_max>},
        {"sf_rect_pure_hi_alt", "", "", T, at<&P::region_mode, &Region::sf_rect_pure_hi_alt>},
        {"sf_flash_ms_short", "", "", T, at<&P::region_mode, &Region::sf_flash_ms_short>},
        {"sf_flash_ms_long", "", "", T, at<&P::region_mode, &Region::sf_flash_ms_long>},
        {"sf_white_mrt", "", "", T, at<&P::region_mode, &Region::sf_white_mrt>},
        {"sf_white_mts", "", "", T, at<&P::region_mode, &Region::sf_white_mts>},
        {"sf_white_std_ts", "", "", T, at<&P::region_mode, &Region::sf_white_std_ts>},
        {"sf_white_pure_mid", "", "", T, at<&P::region_mode, &Region::sf_white_pure_mid>},
        {"sf_white_min_rd", "", "", T, at<&P::region_mode, &Region::sf_white_min_rd>},
        {"sf_white_pure_max_group", "", "", T, at<&P::region_mode, &Region::sf_white_pure_max_group>},
        {"sf_white_pd_same_dir", "", "", T, at<&P::region_mode, &Region::sf_white_pd_same_dir>},
        {"sf_white_pd_opposite", "", "", T, at<&P::region_mode, &Region::sf_white_pd_opposite>},
        {"sf_white_mx01_max", "", "", T, at<&P::region_mode, &Region::sf_white_mx01_max>},
        {"sf_white_pure_pair_max", "", "", T, at<&P::region_mode, &Region::sf_white_pure_pair_max>},
        {"sf_content_pure_end", "", "", T, at<&P::region_mode, &Region::sf_content_pure_end>},
        {"sf_content_pure_mid", "", "", T, at<&P::region_mode, &Region::sf_content_pure_mid>},
        {"sf_content_template_min", "", "", T, at<&P::region_mode, &Region::sf_content_template_min>},
        {"sf_rect_templ_min", "", "", T, at<&P::region_mode, &Region::sf_rect_templ_min>},
        {"sf_rect_diff_max", "", "", T, at<&P::region_mode, &Region::sf_rect_diff_max>},
        {"sf_error_iou", "", "", T, at<&P::region_mode, &Region::sf_error_iou>},
        {"full_frame_flash", "full-frame-flash",
         "Report whole-screen flashes (a white, black or inverted frame, a blank page in a "
         "transition) as full_frame_flash",
         F, at<&P::full_frame, &Full::full_frame_flash>},
        {"full_flash_max_run_ms", "full-flash-max-run-ms",
         "Full-frame flash: max time from its first frame to the first frame after it (ms)", F,
         at<&P::full_frame, &Full::full_flash_max_run_ms>},
        {"full_flash_departure", "full-flash-departure",
         "Full-frame flash: gray levels a screen cell must move to count as changed", F,
         at<&P::full_frame, &Full::full_flash_departure>},
        {"full_flash_screen_share", "full-flash-screen-share",
         "Full-frame flash: min share of the screen that changes and comes back", F,
         at<&P::full_frame, &Full::full_flash_screen_share>},
        {"full_flash_agree_share", "full-flash-agree-share",
         "Full-frame flash: min share on which the frames around the flash agree", F,
         at<&P::full_frame, &Full::full_flash_agree_share>},
        {"full_flash_blank_share", "full-flash-blank-share",
         "Full-frame flash: min share of a blank frame that is nearly one colour", F,
         at<&P::full_frame, &Full::full_flash_blank_share>},
        {"full_flash_blank_tolerance", "full-flash-blank-tolerance",
         "Full-frame flash: gray levels that nearly one colour allows", F,
         at<&P::full_frame, &Full::full_flash_blank_tolerance>},
        {"full_flash_content_share", "full-flash-content-share",
         "Full-frame flash: min share showing content in the frames around a blank", F,
         at<&P::full_frame, &Full::full_flash_content_share>},
        {"moving_flash", "moving-flash",
         "Report flashes inside moving content (a cell of a scrolling feed, a bar during a fling, a "
         "carousel's slide) as moving_content_flash",
         MF, at<&P::moving, &Moving::moving_flash>},
        {"moving_flash_max_run_ms", "moving-flash-max-run-ms",
         "Moving flash: max time from its first frame to the first frame after it (ms)", MF,
         at<&P::moving, &Moving::moving_flash_max_run_ms>},
        {"moving_flash_departure", "moving-flash-departure",
         "Moving flash: gray levels a cell must depart from the moved picture, and come back", MF,
         at<&P::moving, &Moving::moving_flash_departure>},
        {"moving_flash_quiet_ms", "moving-flash-quiet-ms",
         "Moving flash: time before and after it in which the region must stay nearly unchanged (ms)", MF,
         at<&P::moving, &Moving::moving_flash_quiet_ms>},
        {"step_name", "", "", M, at<&P::step, &Step::step_name>},
        {"operation_type", "", "", M, at<&P::step, &Step::operation_type>},
        {"swipe_type", "", "", M, at<&P::step, &Step::swipe_type>},
        {"action_type", "", "", M, at<&P::step, &Step::action_type>},
        {"scene_type", "", "", M, at<&P::step, &Step::scene_type>},
        {"is_lock_special", "", "", M, at<&P::step, &Step::is_lock_special>},
        {"blurred_image_time_list", "", "", M, at<&P::step, &Step::blurred_image_time_list>},
        {"video_start_timestamp", "", "", M, at<&P::step, &Step::video_start_timestamp>},
        {"io_ring_slots", "io-ring-slots",
         "SPSC ring slots for async grayscale load in similarity pass; omit to use FlashParams "
         "default (8); use 0 or 1 for synchronous load",
         IO, at<&P::pass, &Pass::io_ring_slots>},
        {"retain_gray_cache", "retain-gray-cache",
         "Keep grayscale frames in RAM after similarity pass to avoid re-decoding in later "
         "stages",
         IO, at<&P::pass, &Pass::retain_gray_cache>},
        {"exact_match_as_change", "exact-match-as-change",
         "Count an exact template match (correlation 1) as a change for every template, not only a flat one, "
         "as documents made before did",
         C, at<&P::similarity, &Similarity::exact_match_as_change>},
        {"photosensitivity_field_width", "photosensitivity-field-width",
         "Photosensitivity: width of a 10-degree visual field as a share of the frame's width", PS,
         at<&P::photosensitivity, &Photo::photosensitivity_field_width>},
        {"photosensitivity_field_height", "photosensitivity-field-height",
         "Photosensitivity: height of a 10-degree visual field as a share of the frame's height", PS,
         at<&P::photosensitivity, &Photo::photosensitivity_field_height>},
        {"photosensitivity_rule", "photosensitivity-rule",
         "Photosensitivity: the rule judged by, \"wcag\" (flashes) or \"broadcast\" (transitions, extended flashing)",
         PS, at<&P::photosensitivity, &Photo::photosensitivity_rule>},
        {"photosensitivity_display_white", "photosensitivity-display-white",
         "Photosensitivity, broadcast rule: the display's white in cd/m2", PS,
         at<&P::photosensitivity, &Photo::photosensitivity_display_white>},
    };
    // The vector is returned by const reference, so no copy is made on each call.
    return table;
}

// Gives the printable type name of a row's field, chosen by the position of the alternative the
// row's member holds.
const char* value_type_name(const ParamRow& row) {
    // The order must match ParamMember's alternatives one for one: double, float, int64_t,
    // int32_t, bool, std::string, std::vector<int64_t>, std::vector<VideoSimRatioStage>. Adding an
    // alternative without a name at the same position would index past the end of this array.
    static const char* const names[] = {"double", "float",  "int64",       "int32",
                                        "bool",   "string", "int64 list", "stage list"};
    // index() is the zero-based position of the alternative the row holds. A row whose member is a
    // FieldRef<bool> has index 4 and gets names[4], "bool".
    return names[row.member.index()];
}

// Gives the title of the help section in which a row's option is listed. Each group that has
// options gets its own title, and every title ends in "(optional)".
const char* help_group_name(ParamGroup group) {
    switch (group) {
        case ParamGroup::Threshold:
            return "Thresholds (optional)";
        case ParamGroup::IO:
            return "I/O (optional)";
        case ParamGroup::FullFrame:
            return "Full-frame flashes (optional)";
        case ParamGroup::MovingFlash:
            return "Flashes in moving content (optional)";
        case ParamGroup::Compatibility:
            return "Compatibility (optional)";
        case ParamGroup::Photosensitivity:
            return "Photosensitivity (optional)";
        // Metadata has no title and falls through to the empty string. None of its rows in the
        // table has an option to list under a title.
        case ParamGroup::Metadata:
            break;
    }
    // Reached for Metadata and for any value not named in the switch, because the switch has no
    // default case.
    return "";
}

}  // namespace app
