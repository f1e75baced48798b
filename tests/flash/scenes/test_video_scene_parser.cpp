#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"
#include "records/step_profile.hpp"
#include "scenes/video_scene_parser.hpp"

namespace {

using flash::SceneSegment;
using flash::SceneType;

constexpr SceneType S = SceneType::STABLE;
constexpr SceneType A = SceneType::ANIMATOR;

// A parser set up the way a run sets it up: the step's profile and a store of its own,
// with nothing measured by a pass.
struct Segmentation {
    explicit Segmentation(const flash::FlashParams& p)
        : params(p), profile(flash::profile_of(p.step)), parser(params.segmentation, profile, measured, store) {}
    const flash::FlashParams params;
    const flash::StepProfile profile;
    const flash::PassMeasurements measured;
    flash::FrameStore store;
    const flash::VideoSceneParser parser;
};

// Frames without images (the drop check then has nothing to compare), `gap_ms` apart.
flash::FrameList series(const std::vector<float>& similarities, int64_t gap_ms = 16) {
    flash::FrameList frames(similarities.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].index = static_cast<int32_t>(i);
        frames[i].timestamp_ms = 1000 + static_cast<int64_t>(i) * gap_ms;
        frames[i].similarity = similarities[i];
    }
    return frames;
}

std::vector<float> repeat(float value, std::size_t count) { return std::vector<float>(count, value); }

std::vector<float> concat(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A still picture (frames 1-14), a motion of ten frames at similarity 0.6 (15-24), and a
// still picture again (25-39). Derivation of the cuts:
// - STABLE ends first in the window from d = 12 (S = 1,1,1,0.6 x7): the filtered values
//   above 0.95 are 3 of 10 (varied), the median of the first five is 1 so thr = 0.95, and
//   7 of 10 filtered values are below it (low). The first value below 0.99 is at k = 3:
//   cut at 15. From d = 11 four filtered values stay above 0.95, so it does not fire.
// - ANIMATOR ends first in the window from d = 23 (S = 0.6,0.6,1 x8): median of the first
//   five is 1, thr = min(1.005, 0.95); 8 of 10 filtered values exceed it and the slope is 0.
//   The first filtered value above 0.98 is at j = 2: cut at 25.
std::vector<float> still_motion_still() {
    return concat({{0.0f}, repeat(1.0f, 14), repeat(0.6f, 10), repeat(1.0f, 15)});
}

TEST(VideoSceneParser, CameraStepsHaveNoScenes) {
    const flash::FrameList frames = series(still_motion_still());
    for (const std::string name : {u8"拍摄照片", u8"打开相机 摄像头拍摄", u8"点击拍摄动态照片后返回", u8"x点击拍摄动态照片"}) {
        flash::FlashParams p;
        p.step.step_name = name;
        p.step.operation_type = "follow_hand_swipe";  // the camera rule comes first
        EXPECT_TRUE(Segmentation(p).parser.parse(frames).empty()) << name;
    }
    // Near misses are ordinary steps.
    for (const std::string name : {u8"拍摄视频", u8"拍摄", "camera"}) {
        flash::FlashParams p;
        p.step.step_name = name;
        EXPECT_EQ(Segmentation(p).parser.parse(frames).size(), 3u) << name;
    }
}

TEST(VideoSceneParser, FollowHandStepsAreOneSpecialScene) {
    const flash::FrameList frames = series(still_motion_still());
    const std::vector<SceneSegment> special = {{0, 40, SceneType::SPECIAL}};
    flash::FlashParams by_swipe;
    by_swipe.step.swipe_type = "swipe_photo_scroll_bar";
    by_swipe.step.is_lock_special = true;  // ignored for these steps
    EXPECT_EQ(Segmentation(by_swipe).parser.parse(frames), special);
    flash::FlashParams by_operation;
    by_operation.step.operation_type = "follow_hand_swipe";
    EXPECT_EQ(Segmentation(by_operation).parser.parse(frames), special);
    flash::FlashParams other_case;
    other_case.step.operation_type = "Follow_hand_swipe";
    EXPECT_NE(Segmentation(other_case).parser.parse(frames), special);
}

TEST(VideoSceneParser, StillMotionStillGivesThreeScenes) {
    const flash::FlashParams p;
    const std::vector<SceneSegment> expected = {{0, 15, S}, {15, 25, A}, {25, 40, S}};
    EXPECT_EQ(Segmentation(p).parser.parse(series(still_motion_still())), expected);
    // The offset moves every scene.
    const std::vector<SceneSegment> shifted = {{7, 22, S}, {22, 32, A}, {32, 47, S}};
    EXPECT_EQ(Segmentation(p).parser.segment_frames(series(still_motion_still()), 7), shifted);
}

TEST(VideoSceneParser, FramesFartherApartThan17msNeverEndAStableScene) {
    const flash::FlashParams p;
    const std::vector<SceneSegment> whole = {{0, 40, S}};
    EXPECT_EQ(Segmentation(p).parser.parse(series(still_motion_still(), 18)), whole);
    const std::vector<SceneSegment> cut = {{0, 15, S}, {15, 25, A}, {25, 40, S}};
    EXPECT_EQ(Segmentation(p).parser.parse(series(still_motion_still(), 17)), cut);
}

TEST(VideoSceneParser, ShortSequencesAreOneStableScene) {
    const flash::FlashParams p;
    const Segmentation segmentation(p);
    const flash::VideoSceneParser& parser = segmentation.parser;
    // Seven frames of motion: the window is too short for the stable-end test.
    EXPECT_EQ(parser.parse(series(concat({{0.0f}, repeat(0.5f, 6)}))), (std::vector<SceneSegment>{{0, 7, S}}));
    EXPECT_EQ(parser.segment_frames(series({0.0f}), 3), (std::vector<SceneSegment>{{3, 4, S}}));
    EXPECT_EQ(parser.segment_frames({}, 3), (std::vector<SceneSegment>{{3, 3, S}}));
}

TEST(VideoSceneParser, StillSequenceIsOneStableScene) {
    // Filtered values above 0.95 make up 9 or 10 of every window: never varied.
    const flash::FlashParams p;
    EXPECT_EQ(Segmentation(p).parser.parse(series(concat({{0.0f}, repeat(0.99f, 29)}))),
              (std::vector<SceneSegment>{{0, 30, S}}));
}

TEST(VideoSceneParser, MotionFromTheFirstFrameLeavesAnEmptyFirstScene) {
    // S = 0, 0.5, 0.6, 0.5, ...: at d = 0 the median of the first five is 0.5, thr = 0.7,
    // every filtered value is below it (low), none is above 0.95 and F[0] = 0 varies them.
    // The first value below 0.99 is frame 0's own 0: cut at 0. The motion never settles.
    std::vector<float> s = {0.0f};
    for (int i = 1; i < 20; ++i) {
        s.push_back(i % 2 == 1 ? 0.5f : 0.6f);
    }
    const flash::FlashParams p;
    EXPECT_EQ(Segmentation(p).parser.parse(series(s)), (std::vector<SceneSegment>{{0, 0, S}, {0, 20, A}}));
}

TEST(VideoSceneParser, MergeAbsorbsShortScenesWithTheirSuccessor) {
    struct Case {
        const char* name;
        std::vector<SceneSegment> raw;
        std::vector<SceneSegment> merged;
    };
    const Case cases[] = {
        {"short animation", {{0, 40, S}, {40, 43, A}, {43, 90, S}}, {{0, 90, S}}},
        {"short still; successor not tested",
         {{0, 40, S}, {40, 60, A}, {60, 61, S}, {61, 90, A}},
         {{0, 40, S}, {40, 90, A}}},
        // The empty first scene is kept, then absorbs the short animation and its successor.
        {"first scene is never merged", {{0, 0, S}, {0, 3, A}, {3, 20, S}}, {{0, 20, S}}},
        {"short last scene stays", {{0, 40, S}, {40, 43, A}}, {{0, 40, S}, {40, 43, A}}},
        {"limits: animation of 5, still of 2", {{0, 10, S}, {10, 15, A}, {15, 17, S}}, {{0, 10, S}, {10, 15, A}, {15, 17, S}}},
        {"after an absorbed pair the next short scene is tested again", {{0, 10, S}, {10, 12, A}, {12, 13, S}, {13, 14, A}, {14, 30, S}},
         {{0, 30, S}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flash::merge_short_scenes(c.raw), c.merged) << c.name;
    }
}

TEST(VideoSceneParser, LockSpecialSplitsAtTheFirstLowFrame) {
    flash::FlashParams p;
    p.step.is_lock_special = true;
    const flash::FrameList frames = series(still_motion_still());
    // Frame 0's similarity 0 is below 0.2: an empty first part, then the whole sequence.
    EXPECT_EQ(Segmentation(p).parser.parse(frames),
              (std::vector<SceneSegment>{{0, 0, S}, {0, 15, S}, {15, 25, A}, {25, 40, S}}));
    p.segmentation.lock_split_similarity = 0.0;  // no similarity is below 0
    EXPECT_EQ(Segmentation(p).parser.parse(frames),
              (std::vector<SceneSegment>{{0, 15, S}, {15, 25, A}, {25, 40, S}}));
}

TEST(VideoSceneParser, LockSpecialPartsAreSegmentedAndNotMergedAcrossTheSeam) {
    // With a limit of 0.7 the split falls at frame 15, the first 0.6. The second part
    // (0.6 x10, 1 x15) ends its stable scene at its local frame 1 (window 0.6 x9, 1: low
    // and varied; first value below 0.99 at k = 0) and settles at local frame 10, so it
    // yields STABLE 0-1, ANIMATOR 1-10, STABLE 10-25, moved by 15. Its short first scene
    // is not merged into the first part's scene.
    flash::FlashParams p;
    p.step.is_lock_special = true;
    p.segmentation.lock_split_similarity = 0.7;
    std::vector<float> s = still_motion_still();
    s[0] = 1.0f;
    EXPECT_EQ(Segmentation(p).parser.parse(series(s)),
              (std::vector<SceneSegment>{{0, 15, S}, {15, 16, S}, {16, 25, A}, {25, 40, S}}));
}

TEST(VideoSceneParser, ParseLeavesFramesUntouched) {
    const flash::FrameList frames = series(still_motion_still());
    const flash::FrameList copy = frames;
    const flash::FlashParams p;
    Segmentation(p).parser.parse(frames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].similarity, copy[i].similarity);
        EXPECT_EQ(frames[i].timestamp_ms, copy[i].timestamp_ms);
    }
}

}  // namespace
