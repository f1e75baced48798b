#include "region_recordings.hpp"

#include <functional>

#include <opencv2/imgproc.hpp>

#include "test_support.hpp"

namespace testing_support {

namespace {

constexpr int rows = 180;
constexpr int cols = 320;
constexpr int frame_count = 20;

// The flashing region R and the second region Q, both 40 x 40 (2.8 % of the picture).
const cv::Rect region_r(40, 40, 40, 40);
const cv::Rect region_q(200, 40, 40, 40);

using Painter = std::function<void(int frame, cv::Mat& image)>;

cv::Mat background(int frame) {
    cv::Mat image = ramp_gray(rows, cols);
    for (int r = 160; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const int v = image.at<uint8_t>(r, c) + (r * 7 + c * 13 + frame) % 3;
            image.at<uint8_t>(r, c) = static_cast<uint8_t>(std::min(v, 255));
        }
    }
    return image;
}

RegionRecording write_recording(const std::filesystem::path& dir, const Painter& paint) {
    RegionRecording rec;
    for (int i = 0; i < frame_count; ++i) {
        cv::Mat image = background(i);
        paint(i, image);
        const auto name = std::to_string(region_first_timestamp + region_frame_step_ms * i) + ".png";
        write_image(dir / name, image);
        rec.files.push_back(dir / name);
    }
    return rec;
}

// A 40 x 40 block made of horizontal bands: rows [0, split) at `top`, every later row r
// at its own level `rest(r)`.
cv::Mat banded(int split, int top, const std::function<int(int)>& rest) {
    cv::Mat block(40, 40, CV_8UC1);
    for (int r = 0; r < 40; ++r) {
        block.row(r).setTo(r < split ? top : rest(r));
    }
    return block;
}

// Q changes at frames 8 and 14 (flat 60 -> flat 230 -> flat 60). Both changes are
// followed without a finding of their own, and they age R's history entry in the right
// way: at frame 17 the entries that began at 8 and 14 are younger than 500 ms (their
// reference time is 1800 + 600 = 2400 >= 2700 - 500), so they are dropped, while R's entry
// from frame 2 survives with its last frame at 8 (1800 < 2200). R's chain at frame 17 is
// then: now (17), the moment at frame 8 (R as it was since frame 2) and the tail moment at
// frame 1 (before R changed), which reaches back to frame 0 because every frame in
// between is still (similarity above 0.7). Frame 8 is nine frames back from 17 (<= 10).
void paint_q(int frame, cv::Mat& image) {
    image(region_q).setTo(frame >= 8 && frame < 14 ? 230 : 60);
}

}  // namespace

// R is flat 200 and turns flat 68 at frame 2 (1200 ms) and back at frame 9 (1900 ms). Each
// of the two changes drops the frame similarity into [0.7, 0.8) (region R is 100 x 100
// here, 10000 / 57600 = 17 % of the picture). At frame 9 R's entry (begun at 1200 < 1900 - 500) is the
// newest, so the chain is: now (9), the moment at 9 with R's change at frame 2, and the
// tail at frame 1. The flat R at 9 and at 1 correlates to 0 (a flat template), so the
// area "differs" there: older = frame 1, middle = frame 9 (origin 2), current = frame 9.
// Frame 9 is frame 1 again apart from the noise strip (template_full about 1 > 0.9) and
// the similarities of frames 2 and 9 are both below 0.8: the picture is back,
// "stable_scene_change" from frame 1 to frame 9.
RegionRecording write_blink_recording(const std::filesystem::path& dir) {
    const cv::Rect big_r(40, 40, 100, 100);
    RegionRecording rec = write_recording(dir, [&](int frame, cv::Mat& image) {
        image(big_r).setTo(frame >= 2 && frame < 9 ? 68 : 200);
    });
    rec.flash_type = "stable_scene_change";
    rec.start_frame = 1;
    rec.end_frame = 9;
    return rec;
}

// R, in row bands (every pixel changes by more than 5 at each step):
//   frames 0-1  : rows 0-11 at 180 (pure 480/1600 = 0.3, level 180), rows 12-39 at 200…227
//   frames 2-16 : rows 0-32 at 120 (pure 1320/1600 = 0.825, level 120), rows 33-39 at 140…146
//   frames 17-19: rows 0-11 at 170 (pure 0.3, level 170), rows 12-39 at 200…227
// Q changes at 8 and 14 (see paint_q). At frame 17: older = frame 1 (tail, second frame 0
// with similarity 0), middle = frame 8, current = frame 17. The band profiles correlate
// positively but weakly (about 0.57 for 8 against 1, 0.52 for 17 against 8), so the area
// differs at the middle moment and both later templates are at most 0.9. The areas are not
// brief changes (0.825 > 0.8). White rule: min similarity 0 (frame 0); the middle share
// 0.825 < 0.9 with steps of 0.525 >= 0.4; max share 0.825 > 0.8 selects the level rule:
// steps -60 and +50 (opposite, limit 20), max(0.3, 0.825) <= 0.85, 120 < 180 <= 200,
// 0.3 + 0.01 <= 0.825: "stable_white_trans" from frame 1 to frame 17.
RegionRecording write_level_fade_recording(const std::filesystem::path& dir) {
    const cv::Mat before = banded(12, 180, [](int r) { return 200 + (r - 12); });
    const cv::Mat middle = banded(33, 120, [](int r) { return 140 + (r - 33); });
    const cv::Mat after = banded(12, 170, [](int r) { return 200 + (r - 12); });
    RegionRecording rec = write_recording(dir, [&](int frame, cv::Mat& image) {
        const cv::Mat& state = frame < 2 ? before : frame < 17 ? middle : after;
        state.copyTo(image(region_r));
        paint_q(frame, image);
    });
    rec.flash_type = "stable_white_trans";
    rec.start_frame = 1;
    rec.end_frame = 17;
    return rec;
}

// R is flat 200 (pure 1.0), shows forty bands 10, 14, …, 166 from frame 2 to 16 (pure
// 40/1600 = 0.025: every level holds one row, the lowest wins) and is flat 200 again from
// frame 17. Same chain as the level fade: older = frame 1, middle = frame 8, current =
// frame 17. The flat older area gives template 0, so the area differs at the middle moment.
// Not a brief change (current share 1.0 > 0.8); the white rule fails (max(1.0, 0.025) >
// 0.85 after its level step of 190). Content rule: 1.0 > 0.9 at both ends, 0.025 < 0.8 in
// the middle, similarity 0 of frame 0 < 0.9: "stable_content" from frame 1 to frame 17.
RegionRecording write_content_flash_recording(const std::filesystem::path& dir) {
    const cv::Mat bands = banded(0, 0, [](int r) { return 10 + 4 * r; });
    RegionRecording rec = write_recording(dir, [&](int frame, cv::Mat& image) {
        if (frame >= 2 && frame < 17) {
            bands.copyTo(image(region_r));
        } else {
            image(region_r).setTo(200);
        }
        paint_q(frame, image);
    });
    rec.flash_type = "stable_content";
    rec.start_frame = 1;
    rec.end_frame = 17;
    return rec;
}

flash::FrameList region_frames(const RegionRecording& recording) {
    flash::FrameList frames;
    for (std::size_t i = 0; i < recording.files.size(); ++i) {
        flash::FrameRecord f;
        f.path = recording.files[i].string();
        f.index = static_cast<int32_t>(i);
        f.timestamp_ms = region_first_timestamp + region_frame_step_ms * static_cast<int64_t>(i);
        frames.push_back(f);
    }
    return frames;
}

}  // namespace testing_support
