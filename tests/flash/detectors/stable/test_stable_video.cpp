#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "detectors/stable/stable_video.hpp"
#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"
#include "records/step_profile.hpp"
#include "test_support.hpp"

namespace {

// The two modes as the stable detector runs them for a step with parameters `p`.
// Video mode reads nothing the pass measured.
const flash::PassMeasurements nothing_measured;

bool video_scene(const flash::FlashParams& p, const flash::FrameList& frames, int32_t start, int32_t end) {
    return flash::is_video_scene(p.video_mode, flash::profile_of(p.step).video_playback,
                                 {frames, nothing_measured, start, end, flash::SceneType::STABLE});
}

std::vector<flash::FlashFinding> stable_video(const flash::FlashParams& p, const flash::FrameList& frames,
                                              int32_t start, int32_t end) {
    flash::FrameStore store;
    return flash::detect_stable_video(
        p.video_mode, {frames, nothing_measured, start, end, flash::SceneType::STABLE}, store);
}

using testing_support::TempDir;

struct SceneShape {
    int32_t len = 0;
    int32_t high = 0;        // frames with similarity 1.0 (above 0.99), the first ones of the scene
    int64_t span_ms = 0;     // from the scene's second frame to its last frame
    int32_t borderline = 0;  // frames right after the high ones with similarity exactly 0.99f
};

constexpr int32_t kLead = 3;  // frames before the scene; they and 3 after it are all high

// The scene occupies [kLead, kLead + len); frames outside it would change every count.
flash::FrameList scene_frames(const SceneShape& shape) {
    flash::FrameList frames(static_cast<std::size_t>(kLead + shape.len + 3));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].index = static_cast<int32_t>(i);
        frames[i].similarity = 1.0f;
    }
    for (int32_t k = 0; k < shape.len; ++k) {
        flash::FrameRecord& f = frames[static_cast<std::size_t>(kLead + k)];
        f.similarity = k < shape.high ? 1.0f : k < shape.high + shape.borderline ? 0.99f : 0.5f;
        // Second frame at 1000 ms, last at 1000 + span, evenly between.
        const double pos = shape.len > 2 ? static_cast<double>(k - 1) / (shape.len - 2) : 0.0;
        f.timestamp_ms = k == 0 ? 990 : 1000 + static_cast<int64_t>(std::llround(pos * static_cast<double>(shape.span_ms)));
    }
    for (int32_t i = 0; i < kLead; ++i) {
        frames[static_cast<std::size_t>(i)].timestamp_ms = 900 + i;
    }
    for (int32_t i = kLead + shape.len; i < static_cast<int32_t>(frames.size()); ++i) {
        frames[static_cast<std::size_t>(i)].timestamp_ms = 100000 + i;
    }
    return frames;
}

TEST(IsVideoScene, SceneStatistics) {
    struct Case {
        const char* name;
        SceneShape shape;
        std::vector<flash::VideoSimRatioStage> stages;  // empty: defaults
        bool video;
    };
    const Case cases[] = {
        // ratio 21/30 = 0.7; fps = 9 changing frames / 1 s = 9.00 < 20.
        {"30 frames, ratio 0.7, 9 fps", {30, 21, 1000}, {}, false},
        // ratio 0.4; fps = 18 / 0.5 s = 36.00; stage (10, 0.5) applies as 10 < 30; 0.4 < 0.5.
        {"30 frames, ratio 0.4, 36 fps", {30, 12, 500}, {}, true},
        // 9 more frames at exactly 0.99 are not above 0.99 in single precision: still ratio 0.4.
        {"similarity 0.99 is not high", {30, 12, 500, 9}, {}, true},
        // ratio 8/30 = 0.267 < 0.3 decides before the rate (0.22 fps).
        {"low ratio at any rate", {30, 8, 100000}, {}, true},
        // 18 / 0.2 s = 90 fps.
        {"too fast", {30, 12, 200}, {}, false},
        // ratio 0.4 and 6 / 0.3 s = 20.00 fps, but no stage count is below 10.
        {"10 frames: no stage applies", {10, 4, 300}, {}, false},
        // ratio 4/11 = 0.364; 7 / 0.3 s = 23.33 fps; stage (10, 0.5) applies.
        {"11 frames: first stage applies", {11, 4, 300}, {}, true},
        // 200/667 = 0.29985 kept as 0.300, not below 0.3; 467 / 100 s = 4.67 fps.
        {"ratio rounded to three decimals", {667, 200, 100000}, {}, false},
        // 80 / 4.001 s = 19.995 fps kept as 20.00: in range; 40/120 = 0.333 < 0.5.
        {"fps rounded to two decimals", {120, 40, 4001}, {}, true},
        // Stages are walked as stored: (10, 0.3) comes first and 0.4 is not below 0.3.
        {"stages in stored order", {30, 12, 500}, {{10, 0.3}, {20, 0.5}}, false},
        {"later stage reached", {30, 12, 500}, {{50, 0.2}, {10, 0.5}}, true},
        // A two-frame scene spans from its second frame to itself: 0 ms.
        {"two frames", {2, 0, 0}, {}, false},
    };
    for (const Case& c : cases) {
        flash::FlashParams p;
        if (!c.stages.empty()) {
            p.video_mode.video_sim_ratio_stages = c.stages;
        }
        const flash::FrameList frames = scene_frames(c.shape);
        EXPECT_EQ(video_scene(p, frames, kLead, kLead + c.shape.len), c.video) << c.name;
    }
}

TEST(IsVideoScene, DecreasingTimesAreNotAVideoScene) {
    flash::FrameList frames = scene_frames({30, 0, 500});
    frames[static_cast<std::size_t>(kLead + 29)].timestamp_ms = 900;
    EXPECT_FALSE(video_scene(flash::FlashParams{}, frames, kLead, kLead + 30));
}

TEST(IsVideoScene, PlayVideoStepDecidesAlone) {
    const flash::FrameList frames = scene_frames({2, 2, 0});
    struct Case {
        const char* operation;
        const char* scene;
        bool video;
    };
    for (const Case c : {Case{"normal_swipe", "PLAY_VIDEO", true}, Case{"normal_swipe", "", false},
                         Case{"", "PLAY_VIDEO", false}, Case{"normal_swipe", "play_video", false}}) {
        flash::FlashParams p;
        p.step.operation_type = c.operation;
        p.step.scene_type = c.scene;
        EXPECT_EQ(video_scene(p, frames, kLead, kLead + 2), c.video) << c.operation << "/" << c.scene;
    }
}

// Frames of a stable_video scene: frame 0 is the scene's first frame; frames 2 and 3 are
// the low frames a and b, 1 is a's previous frame.
class StableVideoPairs : public ::testing::Test {
protected:
    TempDir dir;
    std::string busy;  // ramp: no gray level dominates
    std::string pure;  // 5/6 of the pixels at one level: ratio 0.833 > 0.7

    void SetUp() override {
        busy = (dir / "busy.png").string();
        pure = (dir / "pure.png").string();
        testing_support::write_image(busy, testing_support::ramp_gray(60, 80));
        cv::Mat p = testing_support::flat_gray(60, 80, 200);
        p.rowRange(0, 10).setTo(50);
        testing_support::write_image(pure, p);
    }

    flash::FrameList frames(int64_t gap_ms, const std::string& prev_image, const std::string& a_image) {
        flash::FrameList f(5);
        for (std::size_t i = 0; i < f.size(); ++i) {
            f[i].index = static_cast<int32_t>(i);
            f[i].path = busy;
            f[i].similarity = 0.9f;
        }
        f[0].timestamp_ms = 1000;
        f[1].timestamp_ms = 1016;
        f[2].timestamp_ms = 1033;
        f[3].timestamp_ms = 1033 + gap_ms;
        f[4].timestamp_ms = 1050 + gap_ms;
        f[1].path = prev_image;
        f[2].path = a_image;
        f[2].similarity = 0.2f;
        f[3].similarity = 0.3f;
        link(f);
        return f;
    }

    static void link(flash::FrameList& f) {
        for (std::size_t i = 1; i < f.size(); ++i) {
            f[i].prev = &f[i - 1];
            f[i - 1].next = &f[i];
        }
    }
};

TEST_F(StableVideoPairs, PairRules) {
    struct Case {
        const char* name;
        int64_t gap_ms;
        bool prev_pure;
        bool a_pure;
        bool flash;
    };
    const Case cases[] = {
        {"near", 150, false, false, true},
        {"just near", 199, false, false, true},
        {"not near", 200, false, false, false},
        {"first frame nearly one colour, far apart", 600, false, true, true},
        {"previous frame nearly one colour", 400, true, false, true},
        {"previous frame nearly one colour, just in reach", 499, true, false, true},
        {"previous frame nearly one colour, out of reach", 500, true, false, false},
        {"previous frame nearly one colour, 600 ms", 600, true, false, false},
    };
    const flash::FlashParams p;
    for (const Case& c : cases) {
        const flash::FrameList f = frames(c.gap_ms, c.prev_pure ? pure : busy, c.a_pure ? pure : busy);
        const auto found = stable_video(p, f, 0, 5);
        ASSERT_EQ(found.size(), c.flash ? 1u : 0u) << c.name;
        if (c.flash) {
            EXPECT_EQ(found[0].start_frame, 2) << c.name;
            EXPECT_EQ(found[0].end_frame, 3) << c.name;
            EXPECT_EQ(found[0].during_time_ms, c.gap_ms) << c.name;
        }
    }
}

TEST_F(StableVideoPairs, WithoutPreviousFrameOnlyTheFirstFrameCounts) {
    flash::FrameList f = frames(400, pure, busy);
    f[2].prev = nullptr;
    EXPECT_TRUE(stable_video(flash::FlashParams{}, f, 0, 5).empty());
}

TEST_F(StableVideoPairs, FindingDescribesThePair) {
    flash::FlashParams p;
    flash::FrameList f = frames(100, busy, busy);
    f[3].display_path = "video:frame=3";
    const auto found = stable_video(p, f, 0, 5);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].flash_type, flash::FlashType::stable_video);
    EXPECT_EQ(found[0].scene, flash::SceneType::STABLE);
    EXPECT_EQ(found[0].start_time_ms, 1033);
    EXPECT_EQ(found[0].end_time_ms, 1133);
    EXPECT_EQ(found[0].path_start, busy);
    EXPECT_EQ(found[0].path_end, "video:frame=3");
}

TEST_F(StableVideoPairs, PureRatiosAreMeasuredOnlyWhenNeeded) {
    // A store that keeps every gray frame still answers for a decoded frame once its file
    // is gone: that tells which frames were decoded.
    struct Case {
        const char* name;
        int64_t gap_ms;
        std::string a_image;
        bool a_decoded;
        bool prev_decoded;
    };
    const Case cases[] = {
        {"near pair", 100, busy, false, false},
        {"first frame decides", 600, pure, true, false},
        {"previous frame asked", 600, busy, true, true},
    };
    for (const Case& c : cases) {
        TempDir copies;
        flash::FrameList f = frames(c.gap_ms, busy, c.a_image);
        for (flash::FrameRecord& r : f) {
            const std::string copy = (copies / (std::to_string(r.index) + ".png")).string();
            std::filesystem::copy_file(r.path, copy);
            r.path = copy;
        }
        flash::FrameStore store(flash::FrameStore::Options{true, false});
        flash::detect_stable_video(flash::VideoModeParams{}, {f, nothing_measured, 0, 5, flash::SceneType::STABLE},
                                   store);
        for (const flash::FrameRecord& r : f) {
            std::filesystem::remove(r.path);
        }
        EXPECT_EQ(!store.gray(f[2]).empty(), c.a_decoded) << c.name;
        EXPECT_EQ(!store.gray(f[1]).empty(), c.prev_decoded) << c.name;
    }
}

TEST_F(StableVideoPairs, LowFramesAreTakenFromTheSceneAfterItsFirstFrame) {
    flash::FrameList f = frames(100, busy, busy);
    // Frame 2 opens the scene: only frame 3 is a low frame in it, so no pair.
    EXPECT_TRUE(stable_video(flash::FlashParams{}, f, 2, 5).empty());
    // The scene [0, 3) holds only frame 2 as a low frame.
    EXPECT_TRUE(stable_video(flash::FlashParams{}, f, 0, 3).empty());
    // Similarity exactly at the limit (compared in single precision) is not low.
    flash::FlashParams p;
    p.video_mode.video_low_similarity = 0.7;
    f[2].similarity = 0.7f;
    f[3].similarity = 0.7f;
    EXPECT_TRUE(stable_video(p, f, 0, 5).empty());
}

TEST_F(StableVideoPairs, RunOfLowFramesGivesAChainOfFindings) {
    flash::FrameList f = frames(100, busy, busy);
    f[4].similarity = 0.1f;  // 17 ms after frame 3
    const auto found = stable_video(flash::FlashParams{}, f, 0, 5);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].start_frame, 2);
    EXPECT_EQ(found[0].end_frame, 3);
    EXPECT_EQ(found[1].start_frame, 3);
    EXPECT_EQ(found[1].end_frame, 4);
}

}  // namespace
