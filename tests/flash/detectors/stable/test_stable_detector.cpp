#include <gtest/gtest.h>

#include <vector>

#include "detectors/stable/stable_detector.hpp"
#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"

namespace {

// Six frames 16 ms apart whose similarities are all low: with the step declared as video
// playback every pair of neighbours from frame 1 on is a "stable_video" flash.
flash::FrameList low_frames() {
    flash::FrameList f(6);
    for (std::size_t i = 0; i < f.size(); ++i) {
        f[i].index = static_cast<int32_t>(i);
        f[i].timestamp_ms = 16 * static_cast<int64_t>(i);
        f[i].similarity = 0.1f;
        f[i].path = "frame" + std::to_string(i);
    }
    return f;
}

// The detector of a step declared as video playback.
flash::StableFlashDetector play_video() {
    const flash::FlashParams p;
    return flash::StableFlashDetector(p.video_mode, p.region_mode, p.segmentation.stable_ratio, p.similarity, true);
}

std::vector<flash::FlashFinding> detect(const flash::StableFlashDetector& detector, const flash::FrameList& frames,
                                        int32_t start, int32_t end) {
    const flash::PassMeasurements measured;
    flash::FrameStore store;
    return detector.detect({frames, measured, start, end, flash::SceneType::STABLE}, store);
}

TEST(StableFlashDetector, RangeCheck) {
    struct Case {
        int32_t start;
        int32_t end;
        std::size_t findings;
    };
    // Inside [start, end) the low frames are start+1 … end-1: end - start - 2 pairs.
    const Case cases[] = {{0, 6, 4}, {2, 5, 1}, {4, 6, 0}, {3, 4, 0}, {3, 3, 0}, {5, 2, 0}, {-1, 3, 0}, {0, 7, 0}};
    const flash::StableFlashDetector detector = play_video();
    const flash::FrameList frames = low_frames();
    for (const Case& c : cases) {
        EXPECT_EQ(detect(detector, frames, c.start, c.end).size(), c.findings) << c.start << ".." << c.end;
    }
}

TEST(StableFlashDetector, VideoSceneFindingsCarryTheSceneKind) {
    const flash::FrameList frames = low_frames();
    const auto found = detect(play_video(), frames, 0, 6);
    ASSERT_EQ(found.size(), 4u);
    for (std::size_t m = 0; m < found.size(); ++m) {
        EXPECT_EQ(found[m].flash_type, flash::FlashType::stable_video);
        EXPECT_EQ(found[m].scene, flash::SceneType::STABLE);
        EXPECT_EQ(found[m].start_frame, static_cast<int32_t>(m + 1));
        EXPECT_EQ(found[m].end_frame, static_cast<int32_t>(m + 2));
    }
}

}  // namespace
