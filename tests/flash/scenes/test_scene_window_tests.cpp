#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"
#include "scenes/scene_window_tests.hpp"
#include "test_support.hpp"

namespace {

using testing_support::TempDir;

flash::FrameList window_frames(const std::vector<float>& s, const std::vector<int64_t>& t, int32_t first_index = 0) {
    flash::FrameList frames(s.size());
    for (std::size_t k = 0; k < s.size(); ++k) {
        frames[k].index = first_index + static_cast<int32_t>(k);
        frames[k].similarity = s[k];
        frames[k].timestamp_ms = t[k];
    }
    return frames;
}

std::vector<int64_t> evenly(std::size_t count, int64_t gap_ms) {
    std::vector<int64_t> t(count);
    for (std::size_t k = 0; k < count; ++k) {
        t[k] = 5000 + static_cast<int64_t>(k) * gap_ms;
    }
    return t;
}

flash::FrameWindow whole(const flash::FrameList& frames) { return {frames.data(), frames.size()}; }

// The stable-end test with a store of its own and nothing measured by a pass.
int32_t stable_end(const flash::FrameWindow& window, int32_t d) {
    flash::FrameStore store;
    return flash::detect_stable_end(window, d, flash::PassMeasurements{}, store);
}

// Values start, start + step, … (ten of them).
std::vector<float> linear(float start, float step) {
    std::vector<float> s;
    for (int k = 0; k < 10; ++k) {
        s.push_back(start + step * static_cast<float>(k));
    }
    return s;
}

TEST(StableEndTest, ConditionsOnSimilaritySeries) {
    struct Case {
        const char* name;
        std::vector<float> s;
        int64_t gap_ms;
        int32_t expected;  // relative to d = 30; -1 for no cut
    };
    const Case cases[] = {
        // Median of the first five 0.5 gives thr 0.7; all filtered values are below it and
        // they vary (F[0] = 0): low. The first value below 0.99 is at 0.
        {"low from the first frame", {0.0f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f}, 16, 0},
        {"same at 17 ms still passes the timing gate", {0.0f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f}, 17, 0},
        {"same at 18 ms fails the timing gate", {0.0f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f}, 18, -1},
        {"seven frames are too few", {0.0f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f, 0.6f}, 16, -1},
        // Constant values never vary (deviation 0).
        {"flat low similarity", std::vector<float>(10, 0.6f), 16, -1},
        // -0.01 per 16 ms is -0.625/s: falling. thr = 0.94 - 0.02 leaves only 5 of 10 below
        // it (not low); only 0.96 is above 0.95 (varied).
        {"falling", linear(0.96f, -0.01f), 16, 0},
        // -0.3125/s is not falling, and 3 of 10 below thr = 0.93 is not low.
        {"slow fall", linear(0.96f, -0.005f), 16, -1},
        // After 1.0 and a jump to 0.85 the filtered values rise by 0.01 per 16 ms: 36 of the
        // 45 pair slopes are non-negative and the median pair slope is 0.625/s > 0.5. The
        // first value below 0.99 is at 1.
        {"jump start", {1.0f, 0.85f, 0.85f, 0.86f, 0.87f, 0.88f, 0.89f, 0.90f, 0.91f, 0.92f}, 16, 1},
        {"no jump without an exact 1.0 first", {0.999f, 0.85f, 0.85f, 0.86f, 0.87f, 0.88f, 0.89f, 0.90f, 0.91f, 0.92f}, 16, -1},
        // +0.02 per 16 ms is 1.25/s with a mean gap of 0.016 s: fast rising.
        {"fast rising", linear(0.81f, 0.02f), 16, 0},
        {"rising at 0.625/s is not fast", linear(0.85f, 0.01f), 16, -1},
    };
    for (const Case& c : cases) {
        const flash::FrameList frames = window_frames(c.s, evenly(c.s.size(), c.gap_ms), 30);
        EXPECT_EQ(stable_end(whole(frames), 30), c.expected == -1 ? -1 : 30 + c.expected) << c.name;
    }
}

TEST(StableEndTest, OneCloseGapOpensTheTimingGate) {
    const std::vector<float> s = {0.0f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f, 0.6f, 0.5f};
    std::vector<int64_t> t = evenly(10, 40);
    EXPECT_EQ(stable_end(whole(window_frames(s, t)), 0), -1);
    t[9] = t[8] + 17;
    EXPECT_EQ(stable_end(whole(window_frames(s, t)), 0), 0);
}

// Smooth random texture, deterministic for a seed.
cv::Mat texture(uint64 seed, int rows, int cols) {
    cv::RNG rng(seed);
    cv::Mat m(rows, cols, CV_8UC1);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
    cv::normalize(m, m, 0, 255, cv::NORM_MINMAX);
    return m;
}

// The fall from frame 1 to frame 2 (similarity 1 -> 0.3) goes through the drop check.
// Without it the window ends the stable scene at frame 2: the median of the first five is
// 0.35, thr = 0.7, 8 of 10 filtered values lie below it and 2 of 10 above 0.95.
TEST(StableEndTest, DropCheckComparesTheFramesAroundTheSharpestFall) {
    struct Case {
        const char* name;
        int rows_a;
        int rows_b;
        cv::Point shift;     // content movement from frame 1 to frame 2
        double kept_weight;  // share of the moved content in frame 2, the rest unrelated
        bool cut;
    };
    const Case cases[] = {
        // An unrelated picture with a weak diagonal echo: weak correlation, no axis.
        {"weak diagonal change", 240, 240, {12, 12}, 0.3, false},
        {"weak diagonal change, other direction", 240, 240, {12, -12}, 0.3, false},
        // Moving along an axis (a scroll) still counts as the start of motion.
        {"weak vertical shift", 240, 240, {0, 12}, 0.3, true},
        {"weak horizontal shift", 240, 240, {12, 0}, 0.3, true},
        // A strong correlation also goes on to the conditions.
        {"strong diagonal shift", 240, 240, {12, 12}, 1.0, true},
        // Frames of at most 120 rows are not compared.
        {"short frames", 120, 120, {12, 12}, 0.3, true},
        // Frames of different sizes cannot be compared either; they must not fail the run.
        {"different sizes", 240, 200, {12, 12}, 0.3, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const cv::Mat big = texture(7, 300, 220);
        const cv::Mat a = big(cv::Rect(20, 30, 180, c.rows_a)).clone();
        cv::Mat b;
        cv::addWeighted(big(cv::Rect(20 - c.shift.x, 30 - c.shift.y, 180, c.rows_b)), c.kept_weight,
                        texture(99, c.rows_b, 180), 1.0 - c.kept_weight, 0.0, b);
        testing_support::write_image(dir / "a.png", a);
        testing_support::write_image(dir / "b.png", b);

        flash::FrameList frames = window_frames({1.0f, 1.0f, 0.3f, 0.35f, 0.3f, 0.35f, 0.3f, 0.35f, 0.3f, 0.35f},
                                                evenly(10, 16));
        frames[1].path = (dir / "a.png").string();
        frames[2].path = (dir / "b.png").string();
        EXPECT_EQ(stable_end(whole(frames), 0), c.cut ? 2 : -1) << c.name;
    }
}

TEST(StableEndTest, UnreadableFramesSkipTheDropCheck) {
    flash::FrameList frames =
        window_frames({1.0f, 1.0f, 0.3f, 0.35f, 0.3f, 0.35f, 0.3f, 0.35f, 0.3f, 0.35f}, evenly(10, 16));
    frames[1].path = "/nonexistent/a.png";
    frames[2].path = "/nonexistent/b.png";
    EXPECT_EQ(stable_end(whole(frames), 0), 2);
}

// A drop correlation measured by the similarity pass stands in for decoding the two frames
// (whose files do not exist here); one recorded for other frames does not.
TEST(StableEndTest, UsesTheMeasuredDropCorrelationOfTheTwoFrames) {
    struct Case {
        const char* name;
        int32_t later_index;  // the frame the correlation was recorded for
        flash::PhaseShift shift;
        int32_t expected;
    };
    const Case cases[] = {
        {"weak diagonal change", 2, {0.3, 12.0, 12.0}, -1},
        {"weak vertical shift", 2, {0.3, 0.0, 12.0}, 2},
        {"strong diagonal shift", 2, {0.9, 12.0, 12.0}, 2},
        {"recorded for other frames", 3, {0.3, 12.0, 12.0}, 2},
    };
    for (const Case& c : cases) {
        flash::FrameList frames =
            window_frames({1.0f, 1.0f, 0.3f, 0.35f, 0.3f, 0.35f, 0.3f, 0.35f, 0.3f, 0.35f}, evenly(10, 16));
        frames[1].path = "/nonexistent/a.png";
        frames[2].path = "/nonexistent/b.png";
        flash::PassMeasurements measured;
        measured.record_drop(c.later_index, c.shift);
        flash::FrameStore store;
        EXPECT_EQ(flash::detect_stable_end(whole(frames), 0, measured, store), c.expected) << c.name;
    }
}

TEST(LongStableTest, Cases) {
    struct Case {
        const char* name;
        std::vector<float> s;
        std::vector<int64_t> t;
        int64_t max_stable_ms;
        int32_t expected;
    };
    const Case cases[] = {
        {"nothing above stable_ratio", {0.9f, 0.95f, 0.9f}, {0, 10, 20}, 2000, -1},
        {"one frame", {1.0f}, {0}, 2000, -1},
        {"frames too slow for an animation", {0.5f, 1.0f, 0.5f}, {0, 31, 62}, 2000, 0},
        {"gap of 30 ms is not too slow", {0.5f, 1.0f, 0.5f}, {0, 30, 60}, 2000, -1},
        // No value below 0.95 from 1 on: i = w - 1, and 2500 ms exceed the limit.
        {"long stable run", {1.0f, 1.0f, 1.0f}, {0, 10, 2500}, 2000, 2},
        {"long stable run within the limit", {1.0f, 1.0f, 1.0f}, {0, 10, 2500}, 3000, -1},
        {"exactly at the limit", {1.0f, 1.0f, 1.0f}, {0, 10, 2000}, 2000, -1},
        // The first low value from index 1 on bounds the stable run.
        {"stable run up to the first low value", {1.0f, 1.0f, 0.5f, 1.0f}, {0, 10, 2500, 2510}, 2000, 2},
        {"stable run cut short", {1.0f, 0.5f, 1.0f, 1.0f}, {0, 10, 2500, 2510}, 2000, -1},
    };
    for (const Case& c : cases) {
        flash::SegmentationParams p;
        p.vsp_max_stable_time_ms = c.max_stable_ms;
        EXPECT_EQ(flash::detect_long_stable(p, c.t, c.s), c.expected) << c.name;
    }
}

TEST(AnimationEndTest, Cases) {
    struct Case {
        const char* name;
        std::vector<float> s;
        std::vector<int64_t> t;
        int32_t expected;  // relative to d = 12; -1 for no cut
    };
    const Case cases[] = {
        // Median of the first five is 1, thr = 0.95; 8 of 10 filtered values exceed it and
        // the slope is 0. First filtered value above 0.98 at 2.
        {"settled", {0.6f, 0.6f, 1, 1, 1, 1, 1, 1, 1, 1}, evenly(10, 16), 2},
        {"still settling", {0.6f, 0.6f, 0.6f, 1, 1, 1, 1, 1, 1, 1}, evenly(10, 16), -1},
        // All filtered values (0.96 / 0.97) exceed thr = 0.95 and none exceeds 0.98: the
        // first largest filtered value decides (F = 0.96, 0.96, 0.97, …).
        {"settled below 0.98", {0.96f, 0.97f, 0.96f, 0.97f, 0.96f, 0.97f, 0.96f, 0.97f, 0.96f, 0.97f}, evenly(10, 16), 2},
        // Frames 40 ms apart with a value above 0.95: the long-stable check ends the
        // animation at the window's first frame.
        {"slow frames", {0.3f, 0.4f, 1, 0.3f, 0.4f}, evenly(5, 40), 0},
        // Two frames: the upper middle of two values is the larger one.
        {"two frames", {0.97f, 0.99f}, evenly(2, 16), 1},
        {"motion", {0.6f, 0.7f, 0.6f, 0.7f, 0.6f, 0.7f}, evenly(6, 16), -1},
    };
    const flash::SegmentationParams p;
    for (const Case& c : cases) {
        const flash::FrameList frames = window_frames(c.s, c.t, 12);
        EXPECT_EQ(flash::detect_animation_end(p, whole(frames), 12), c.expected == -1 ? -1 : 12 + c.expected) << c.name;
    }
}

}  // namespace
