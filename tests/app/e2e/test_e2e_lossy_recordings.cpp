// Recordings made the way users make them: a phone-like page captured with faint noise and
// encoded by a lossy H.264 encoder (ffmpeg's libx264). Consecutive frames of a still page
// differ by a gray level or two, and OpenCV often reports their correlation as exactly 1.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "detectors/flash_detector.hpp"
#include "detectors/stable/stable_video.hpp"
#include "flash/image_flash_analyzer.hpp"
#include "lossy_screen_recording.hpp"
#include "pass/pass_measurements.hpp"
#include "sources/frame_directory.hpp"
#include "sources/video_feed.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::TempDir;

struct Measured {
    flash::FrameList frames;
    std::vector<flash::SceneSegment> scenes;
};

// The similarities and scenes of a run over the video, as the program measures them.
Measured measure(const fs::path& video, bool exact_match_as_change) {
    flash::FlashParams params;
    params.similarity.exact_match_as_change = exact_match_as_change;
    app::VideoFeed feed(video.string(), app::SourceOptions{}, nullptr);
    flash::Analysis analysis = flash::ImageFlashAnalyzer(params).run(feed);
    return {std::move(analysis.frames), std::move(analysis.scenes)};
}

long count_zero_similarities(const flash::FrameList& frames) {
    return std::count_if(frames.begin() + 1, frames.end(), [](const flash::FrameRecord& f) { return f.similarity == 0.0f; });
}

std::vector<std::string> flash_types(const TempDir& dir, const fs::path& video, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {testing_support::glimmerscan_bin(), "--type", "video", "--input", video.string(),
                                     "--output", (dir / "out.json").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const testing_support::CommandResult r = testing_support::run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const json doc = json::parse(testing_support::read_file(dir / "out.json"));
    std::vector<std::string> types;
    for (const json& f : doc["findings"]) {
        types.push_back(f["flash_type"]);
    }
    return types;
}

TEST(LossyRecordings, AStillPageReadsAsOneStillScene) {
    TempDir dir;
    const fs::path video = dir / "still.mp4";
    testing_support::write_lossy_screen_recording(video, {120, 60.0, 0});

    // The recording has what makes it hard: read the old way, encoder noise turns many
    // still frames into complete changes (and cuts the still scene apart).
    const Measured old = measure(video, true);
    EXPECT_GT(count_zero_similarities(old.frames), 10) << "no exact matches in the recording";

    const Measured m = measure(video, false);
    ASSERT_EQ(m.frames.size(), 120u);
    for (std::size_t i = 1; i < m.frames.size(); ++i) {
        EXPECT_GE(m.frames[i].similarity, 0.99f) << "frame " << i;
    }
    EXPECT_EQ(m.scenes, (std::vector<flash::SceneSegment>{{0, 120, flash::SceneType::STABLE}}));
    EXPECT_TRUE(flash_types(dir, video, {}).empty());
}

// A 30 fps clip on a still page recorded at 60 fps: every clip picture is shown twice. The
// clip's own changes keep the scene a video scene; a shown-again picture is no change.
TEST(LossyRecordings, AClipAtHalfTheDisplayRateGivesNoStableVideoFromRepeatedFrames) {
    TempDir dir;
    const fs::path video = dir / "clip.mp4";
    testing_support::write_lossy_screen_recording(video, {121, 60.0, 2, cv::Rect(30, 420, 280, 170)});

    const Measured m = measure(video, false);
    ASSERT_EQ(m.scenes, (std::vector<flash::SceneSegment>{{0, 121, flash::SceneType::STABLE}}));
    const flash::PassMeasurements nothing;
    const flash::SceneView whole{m.frames, nothing, 0, 121, flash::SceneType::STABLE};
    ASSERT_TRUE(flash::is_video_scene(flash::VideoModeParams{}, false, whole)) << "the clip must make a video scene";
    for (std::size_t i = 1; i < m.frames.size(); i += 2) {
        EXPECT_GE(m.frames[i].similarity, 0.99f) << "repeated frame " << i;
    }
    EXPECT_TRUE(flash_types(dir, video, {}).empty());

    // Read the old way, some repeated frames are complete changes, and pairs of them close
    // together are reported as flashes of the playing video.
    const std::vector<std::string> old = flash_types(dir, video, {"--exact-match-as-change"});
    EXPECT_FALSE(old.empty());
    for (const std::string& type : old) {
        EXPECT_EQ(type, "stable_video");
    }
}

}  // namespace
