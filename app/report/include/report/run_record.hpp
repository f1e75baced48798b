#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// What the report and the trace know of one run: plain values, filled by the front end.
namespace report {

// A parameter whose value differs from its built-in default.
struct ChangedParam {
    std::string key;     // configuration key, e.g. "stable_ratio"
    std::string value;   // its value as text
    std::string source;  // "file" or "option"
};

// A recording whose recorder wrote a frame only when the screen changed, analysed as a
// constant-rate recording of the screen.
struct VariableRate {
    int32_t recorded_frames = 0;  // frames in the file
    double analysed_rate = 0.0;   // frames per second of the analysis
};

struct RunSummary {
    std::vector<std::string> inputs;
    std::optional<std::string> title;  // what the report is titled; the first input's file name when unset
    std::string input_type;  // "dir", "video", "image" or "list"
    int frame_width = 0;
    int frame_height = 0;
    std::vector<ChangedParam> changed_params;
    double wall_time_s = 0.0;
    // Start of the recording's relative times (the run's video_start_timestamp); the
    // first frame's timestamp when unset.
    std::optional<int64_t> time_origin_ms;
    std::optional<VariableRate> variable_rate;  // when the video was of variable rate
};

struct TraceFrame {
    int32_t index = 0;
    int64_t timestamp_ms = 0;
    std::string name;        // the frame's label, e.g. its path or "video:frame=12"
    float similarity = 0.f;  // as the similarity pass stores it (three decimals)
};

// A further per-frame measure, one value per frame in frame order; NaN for "none".
struct Series {
    std::string name;
    std::vector<double> values;
};

struct Scene {
    int32_t start = 0;  // first frame index
    int32_t end = 0;    // one past the last frame index
    std::string kind;   // "STABLE", "ANIMATOR" or "SPECIAL"
};

// The changed area of a region-mode finding, in frame pixels.
struct Outline {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// One finding as the result document lists it, plus the outline of its region if any.
struct Finding {
    std::string flash_type;
    std::string scene;
    int32_t start_frame = 0;
    int32_t end_frame = 0;  // inclusive
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    int64_t video_start_time_ms = 0;
    int64_t video_end_time_ms = 0;
    int64_t during_time_ms = 0;
    std::string path_start;
    std::string path_end;
    std::optional<Outline> outline;
};

// One flash of the photosensitivity check: from the first frame of its first change to the
// frame where its second change is complete; `area` holds what flashed.
struct PhotoFlash {
    int32_t start_frame = 0;
    int32_t end_frame = 0;
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    Outline area;
};

// A stretch of the recording whose one-second periods hold more than three flashes.
struct FlashWindow {
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    std::vector<std::size_t> flashes;  // indices into the kind's flashes, in order
    Outline area;
};

// The check's count of one kind of flash, general or red.
struct FlashCount {
    int32_t max_per_second = 0;
    std::vector<PhotoFlash> flashes;
    std::vector<FlashWindow> failing_windows;
    std::vector<int32_t> per_second;  // per frame: most flashes of one field in the second up to it
};

// One transition of the broadcast rule: a change of an area's light one way.
struct PhotoTransition {
    int32_t start_frame = 0;
    int32_t end_frame = 0;
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    int32_t direction = 0;  // 1 brighter (redder), -1 darker, 0 both at once
    Outline area;
};

// A stretch of the recording in one band of the broadcast rule.
struct TransitionWindow {
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    std::vector<std::size_t> transitions;  // indices into the kind's transitions, in order
    Outline area;
};

// The broadcast rule's count of one kind, general or red.
struct TransitionCount {
    int32_t max_per_second = 0;
    std::vector<PhotoTransition> transitions;
    std::vector<TransitionWindow> warning_windows;
    std::vector<TransitionWindow> extended_windows;
    std::vector<TransitionWindow> failing_windows;
    std::vector<int32_t> per_second;  // per frame: most transitions of one field in the second up to it
};

// The check by the broadcast rule.
struct BroadcastCheck {
    std::string verdict;  // "pass", "pass_with_warning", "extended_fail" or "fail"
    double display_white = 0.0;
    TransitionCount general;
    TransitionCount red;
};

// The photosensitivity check of the run.
struct PhotosensitivityCheck {
    bool passes = true;
    double field_width_share = 0.0;  // the visual field of 10°, as a share of the frame
    double field_height_share = 0.0;
    int field_width_px = 0;          // and as measured, in pixels
    int field_height_px = 0;
    FlashCount general;
    FlashCount red;
    std::optional<BroadcastCheck> broadcast;  // when judged by the broadcast rule instead
};

struct RunTrace {
    std::vector<TraceFrame> frames;  // in recording order
    std::vector<Series> series;
    std::vector<Scene> scenes;
    std::vector<Finding> findings;
    std::optional<PhotosensitivityCheck> photosensitivity;  // when the run was checked
};

// Returns the colour picture (BGR) of the frame with this index, or an empty image when
// it cannot be read.
using FrameProvider = std::function<cv::Mat(int32_t index)>;

}  // namespace report
