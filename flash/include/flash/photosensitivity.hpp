#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flash/colour_observer.hpp"
#include "flash/flash_finding.hpp"
#include "flash/flash_params.hpp"
#include "flash/frame_record.hpp"

namespace flash {

// One flash of the picture: an area changed by enough one way and back within a second.
struct PhotoFlash {
    int32_t start_frame = 0;  // first frame of its first change
    int32_t end_frame = 0;    // frame where its second change is complete
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    PixelRect area;  // the smallest rectangle holding the area that flashed
};

// A stretch of the recording covered by one-second periods that hold more than three
// flashes of one field: from the start of the first flash counted to the end of the last.
struct FailingWindow {
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    std::vector<std::size_t> flashes;  // indices into the kind's flashes, in order
    PixelRect area;                    // the smallest rectangle holding their areas
};

// The count of one kind of flash, general or red.
struct FlashRate {
    int32_t max_per_second = 0;  // most flashes of one field within one second
    std::vector<PhotoFlash> flashes;
    std::vector<FailingWindow> failing_windows;
    std::vector<int32_t> per_second;  // per frame: most flashes of one field in the second up to it

    bool passes() const;
};

// The visual field the areas were measured in.
struct VisualField {
    double width_share = 0.0;   // as the parameters give it
    double height_share = 0.0;
    int32_t width_px = 0;       // as measured: whole cells of the first frame measured
    int32_t height_px = 0;
};

// The broadcast rule counts transitions: each change of an area's light one way (a flash
// is two). Areas that change at the same moments, either way, make one transition.
struct PictureTransition {
    int32_t start_frame = 0;  // first frame that shows the change
    int32_t end_frame = 0;    // frame where it is complete
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    int32_t direction = 0;    // 1 brighter (redder), -1 darker (less red), 0 both at once
    PixelRect area;
};

// A stretch of the recording in one band of the broadcast rule: from the start of the
// first transition counted to the end of the last.
struct BandWindow {
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    std::vector<std::size_t> transitions;  // indices into the kind's transitions, in order
    PixelRect area;
};

// The broadcast rule's count of one kind, general or red.
struct TransitionRate {
    int32_t max_per_second = 0;  // most transitions of one field within one second
    std::vector<PictureTransition> transitions;
    std::vector<BandWindow> warning_windows;   // four to six a second, no worse
    std::vector<BandWindow> extended_windows;  // four or more a second for more than 4 s in 5 s
    std::vector<BandWindow> failing_windows;   // more than six in one second
    std::vector<int32_t> per_second;  // per frame: most transitions of one field in the second up to it
};

// The verdict of the broadcast rule: "pass", "pass_with_warning", "extended_fail" or "fail".
struct BroadcastVerdict {
    std::string verdict = "pass";
    double display_white = 0.0;  // cd/m², as the parameters give it
    TransitionRate general;
    TransitionRate red;
};

struct PhotosensitivityVerdict {
    bool passes = true;
    VisualField field;
    FlashRate general;
    FlashRate red;
    // With the broadcast rule, its verdict: then `passes` is whether it is "pass" or
    // "pass_with_warning", and `general` and `red` count no flashes.
    std::optional<BroadcastVerdict> broadcast;
    // Per frame, NaN where there is no value: the signed change of mean relative luminance
    // since the frame before, in the field where it changes most; the largest mean red
    // measure, (R − G − B) × 320, of a field.
    std::vector<double> luminance_change;
    std::vector<double> red_measure;
};

// The photosensitivity check of one run: by the WCAG rule, more than three general
// flashes, or more than three red flashes, of an area of a quarter of a visual field
// within one second fail; by the broadcast rule, more than six transitions, or four and
// more a second kept up for more than 4 s within 5 s.
// Handed to the frame feed as its colour observer, it measures each frame during the
// similarity pass and follows the frames in order; it keeps no colour frame. It reads and
// changes nothing of the analysis.
class PhotosensitivityMeter final : public ColourObserver {
public:
    explicit PhotosensitivityMeter(const PhotosensitivityParams& params);
    ~PhotosensitivityMeter() override;
    PhotosensitivityMeter(const PhotosensitivityMeter&) = delete;
    PhotosensitivityMeter& operator=(const PhotosensitivityMeter&) = delete;

    void observe(int32_t position, const cv::Mat& bgr) override;
    void observe_repeat(int32_t position) override;

    // The verdict over `frames`, the run's frames in order, once every one was observed (a
    // frame never observed counts as one that cannot be measured).
    PhotosensitivityVerdict finish(const FrameList& frames);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace flash
