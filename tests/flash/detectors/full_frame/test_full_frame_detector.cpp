#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "detectors/full_frame/full_frame_detector.hpp"
#include "frames/frame_store.hpp"
#include "pass/pass_measurements.hpp"
#include "pass/similarity_pass.hpp"
#include "frame_fixtures.hpp"
#include "test_support.hpp"

namespace {

using flash::FlashFinding;
using flash::FlashType;
using flash::SceneType;
using flash::SceneView;
using testing_support::TempDir;

// A dark page of text lines.
cv::Mat dark_page() {
    cv::Mat page(48, 24, CV_8UC1, cv::Scalar(30));
    for (int y = 2; y + 2 < page.rows; y += 6) {
        page.rowRange(y, y + 2).setTo(200);
    }
    return page;
}

// Frames 0-2 the page, 3-4 white, 5-8 the page again, as PNG files 40 ms apart, through the
// sequential pass so that `measured` holds their summaries.
struct Recording {
    TempDir dir;
    flash::FrameList frames;
    flash::FrameStore store;
    flash::PassMeasurements measured;

    Recording() {
        const cv::Mat page = dark_page();
        const cv::Mat white(page.size(), CV_8UC1, cv::Scalar(255));
        frames = testing_support::write_frames(dir, {page, page, page, white, white, page, page, page, page});
        measured = flash::sequential_similarity_pass(frames, store, flash::SimilarityParams{});
    }
};

flash::FullFrameParams switched_on() {
    flash::FullFrameParams p;
    p.full_frame_flash = true;
    return p;
}

std::string describe(const std::vector<FlashFinding>& findings) {
    std::string text;
    for (const FlashFinding& f : findings) {
        text += std::string(flash::flash_type_name(f.flash_type)) + " " + flash::scene_name(f.scene) + " " +
                std::to_string(f.start_frame) + "-" + std::to_string(f.end_frame) + "; ";
    }
    return text.empty() ? "none" : text;
}

// A scene reports the flashes that start in it, with its own kind, from the run's first
// frame to the first frame after it, even when that frame lies in the next scene.
TEST(FullFrameFlashDetector, ReportsTheFlashesStartingInTheSceneWithItsKind) {
    Recording rec;
    const flash::FullFrameFlashDetector detector(switched_on());
    struct Case {
        int32_t start;
        int32_t end;
        SceneType kind;
        const char* expected;
    };
    const Case cases[] = {
        {0, 9, SceneType::STABLE, "full_frame_flash STABLE 3-5; "},
        {3, 4, SceneType::ANIMATOR, "full_frame_flash ANIMATOR 3-5; "},
        {2, 5, SceneType::SPECIAL, "full_frame_flash SPECIAL 3-5; "},
        {0, 3, SceneType::STABLE, "none"},
        {4, 9, SceneType::ANIMATOR, "none"},  // inside the run: the flash is the previous scene's
        {9, 9, SceneType::STABLE, "none"},
    };
    for (const Case& c : cases) {
        const SceneView scene{rec.frames, rec.measured, c.start, c.end, c.kind};
        EXPECT_EQ(describe(detector.detect(scene, rec.store)), c.expected) << c.start << ".." << c.end;
    }
    // Times are those of the frames.
    const SceneView scene{rec.frames, rec.measured, 0, 9, SceneType::STABLE};
    const std::vector<FlashFinding> found = detector.detect(scene, rec.store);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start_time_ms, rec.frames[3].timestamp_ms);
    EXPECT_EQ(found[0].end_time_ms, rec.frames[5].timestamp_ms);
    EXPECT_EQ(found[0].path_start, rec.frames[3].path);
    EXPECT_EQ(found[0].path_end, rec.frames[5].path);
}

// Off, or without summaries (no pass has run), or with a scene out of the frames' range,
// nothing is reported and nothing fails.
TEST(FullFrameFlashDetector, SilentWhenOffWithoutSummariesOrOutOfRange) {
    Recording rec;
    const SceneView whole{rec.frames, rec.measured, 0, 9, SceneType::STABLE};
    EXPECT_EQ(describe(flash::FullFrameFlashDetector({}).detect(whole, rec.store)), "none");
    const flash::FullFrameFlashDetector detector(switched_on());
    const flash::PassMeasurements nothing;
    EXPECT_EQ(describe(detector.detect(SceneView{rec.frames, nothing, 0, 9, SceneType::STABLE}, rec.store)), "none");
    for (const SceneView& odd : {SceneView{rec.frames, rec.measured, -2, 9, SceneType::STABLE},
                                 SceneView{rec.frames, rec.measured, 0, 12, SceneType::STABLE},
                                 SceneView{rec.frames, rec.measured, 6, 2, SceneType::STABLE}}) {
        EXPECT_EQ(describe(detector.detect(odd, rec.store)), "none") << odd.start << ".." << odd.end;
    }
}

}  // namespace
