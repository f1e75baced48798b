#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "detectors/stable/stable_region_analysis.hpp"
#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"
#include "pass/similarity_pass.hpp"
#include "region_recordings.hpp"
#include "test_support.hpp"

namespace {

using testing_support::RegionRecording;
using testing_support::TempDir;

using Writer = std::function<RegionRecording(const std::filesystem::path&)>;

flash::FlashParams region_params() {
    flash::FlashParams p;
    p.region_mode.stable_max_rect_area_ratio = testing_support::region_max_rect_area_ratio;
    p.segmentation.stable_ratio = testing_support::region_stable_ratio;
    p.step.video_start_timestamp = testing_support::region_first_timestamp;
    return p;
}

// The frames as the pipeline hands them over: similarities and links filled in.
flash::FrameList measured(const RegionRecording& rec) {
    flash::FrameList frames = testing_support::region_frames(rec);
    flash::FrameStore store;
    flash::sequential_similarity_pass(frames, store, flash::SimilarityParams{});
    return frames;
}

std::vector<flash::FlashFinding> analyze(const flash::FlashParams& p, const flash::FrameList& frames,
                                         int32_t start = 0) {
    const flash::PassMeasurements nothing;
    flash::FrameStore store;
    return flash::analyze_regions(
        p.region_mode, p.segmentation.stable_ratio, p.similarity,
        {frames, nothing, start, static_cast<int32_t>(frames.size()), flash::SceneType::STABLE},
        store);
}

struct Recording {
    const char* name;
    Writer write;
};

const std::vector<Recording> recordings = {
    {"blink", testing_support::write_blink_recording},
    {"level fade", testing_support::write_level_fade_recording},
    {"content flash", testing_support::write_content_flash_recording},
};

// The derivations (see region_recordings.hpp) name one finding per recording, from the
// frame before the region first changed to the frame at which it changed again.
TEST(StableRegionAnalysis, EachRecordingGivesItsDerivedFinding) {
    for (const Recording& r : recordings) {
        TempDir dir;
        const RegionRecording rec = r.write(dir.path());
        const flash::FrameList frames = measured(rec);
        // The derivations rely on still frames staying above 0.99 and on the frames that
        // change lying on the named side of 0.8.
        for (const flash::FrameRecord& f : frames) {
            if (f.index > 0 && f.index != 2 && f.index != 8 && f.index != 9 && f.index != 14 &&
                f.index != 17) {
                ASSERT_GT(f.similarity, 0.99f) << r.name << " frame " << f.index;
            }
        }
        const std::vector<flash::FlashFinding> found = analyze(region_params(), frames);
        ASSERT_EQ(found.size(), 1u) << r.name;
        const flash::FlashFinding& f = found[0];
        EXPECT_EQ(flash::flash_type_name(f.flash_type), rec.flash_type) << r.name;
        EXPECT_EQ(f.scene, flash::SceneType::STABLE) << r.name;
        EXPECT_EQ(f.start_frame, rec.start_frame) << r.name;
        EXPECT_EQ(f.end_frame, rec.end_frame) << r.name;
        EXPECT_EQ(f.start_time_ms, 1000 + 100 * rec.start_frame) << r.name;
        EXPECT_EQ(f.end_time_ms, 1000 + 100 * rec.end_frame) << r.name;
        EXPECT_EQ(f.path_start, rec.files[static_cast<std::size_t>(rec.start_frame)].string()) << r.name;
        EXPECT_EQ(f.path_end, rec.files[static_cast<std::size_t>(rec.end_frame)].string()) << r.name;
    }
}

TEST(StableRegionAnalysis, ChangedFramesLieOnTheDerivedSideOfTheLimits) {
    TempDir blink_dir;
    const flash::FrameList blink = measured(testing_support::write_blink_recording(blink_dir.path()));
    for (const int i : {2, 9}) {
        EXPECT_GE(blink[static_cast<std::size_t>(i)].similarity, 0.7f) << i;
        EXPECT_LT(blink[static_cast<std::size_t>(i)].similarity, 0.8f) << i;
    }
    TempDir fade_dir;
    const flash::FrameList fade = measured(testing_support::write_level_fade_recording(fade_dir.path()));
    for (const int i : {2, 8, 14, 17}) {
        EXPECT_GE(fade[static_cast<std::size_t>(i)].similarity, 0.8f) << i;
    }
}

TEST(StableRegionAnalysis, DefaultParametersReportNothing) {
    // Every rectangle of these recordings covers at least 1600 / 57600 = 2.8 % of the
    // picture: more than the default 1 % limit of followed rectangles.
    for (const Recording& r : recordings) {
        TempDir dir;
        const flash::FrameList frames = measured(r.write(dir.path()));
        flash::FlashParams p;
        EXPECT_TRUE(analyze(p, frames).empty()) << r.name;
    }
}

TEST(StableRegionAnalysis, ExaminedFramesFollowTheStillAndSizeLimits) {
    // The blink's changed frames 2 and 9 are given a similarity by hand; its rectangle is
    // the 100 x 100 region, 10000 / 57600 of the picture.
    const double share = 10000.0 / 57600.0;
    struct Case {
        const char* name;
        float similarity;
        double stable_ratio;
        double max_rect_share;
        bool found;
    };
    const std::vector<Case> cases = {
        {"similarity at the still limit is examined", 0.75f, 0.75, 0.2, true},
        {"similarity below the still limit is skipped", 0.7499f, 0.75, 0.2, false},
        {"rectangle at the size limit is skipped", 0.75f, 0.7, share, false},
        {"rectangle just below the size limit is examined", 0.75f, 0.7, share + 1e-9, true},
    };
    TempDir dir;
    const flash::FrameList base = measured(testing_support::write_blink_recording(dir.path()));
    for (const Case& c : cases) {
        flash::FrameList frames = base;  // region mode reads neighbours by position only
        frames[2].similarity = c.similarity;
        frames[9].similarity = c.similarity;
        flash::FlashParams p = region_params();
        p.segmentation.stable_ratio = c.stable_ratio;
        p.region_mode.stable_max_rect_area_ratio = c.max_rect_share;
        EXPECT_EQ(analyze(p, frames).size(), c.found ? 1u : 0u) << c.name;
    }
}

TEST(StableRegionAnalysis, TailMomentStopsAtTheScenesFirstFrame) {
    // Starting the scene at frame 1, the tail moment before R's change reaches back only
    // to frame 1 (the scene's first frame) instead of frame 0. Its frame similarity is then
    // 1.0 (still, against frame 0) rather than 0, and no frame similarity of the triple
    // (frame 1, frame 2 and frame 17: all at least 0.9) is below the content rule's 0.9.
    TempDir dir;
    const flash::FrameList frames = measured(testing_support::write_content_flash_recording(dir.path()));
    ASSERT_GE(frames[2].similarity, 0.9f);
    ASSERT_GE(frames[17].similarity, 0.9f);
    EXPECT_EQ(analyze(region_params(), frames, 0).size(), 1u);
    EXPECT_TRUE(analyze(region_params(), frames, 1).empty());
}

TEST(StableRegionAnalysis, UnreadableFirstFrameLeavesNoPictureSize) {
    // Without the first frame's size no rectangle share can be formed: nothing is examined.
    TempDir dir;
    const RegionRecording rec = testing_support::write_blink_recording(dir.path());
    std::filesystem::remove(rec.files[0]);
    const flash::FrameList frames = measured(rec);
    EXPECT_TRUE(analyze(region_params(), frames).empty());
}

}  // namespace
