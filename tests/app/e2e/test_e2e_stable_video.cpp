#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "test_support.hpp"
#include "video_scene_recording.hpp"

namespace {

using nlohmann::json;
using testing_support::TempDir;

using testing_support::Video;
using testing_support::video_scene_timestamp;
using testing_support::write_video_scene_recording;

// Blank frames 20 and 26 close together, 80 far after them and 99 300 ms after 81.
const std::set<int> kBlankFrames = {20, 26, 80, 99};

json analyse(const TempDir& tmp, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {testing_support::glimmerscan_bin(), "--type", "dir", "--input",
                                     (tmp / "rec").string(), "--output", (tmp / "out.json").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto result = testing_support::run_command(argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return json::parse(testing_support::read_file(tmp / "out.json"));
}

std::string frame_path(const TempDir& tmp, int i) { return (tmp / "rec" / (std::to_string(video_scene_timestamp(i)) + ".png")).string(); }

// Low frames (similarity 0.249) are 20, 21, 26, 27, 80, 81, 99, 100. The pairs
// 20-21, 21-26 (83 ms), 26-27, 80-81 and 99-100 are nearer than 200 ms; 81-99 (300 ms)
// counts because 81's previous frame 80 is blank (75 % one colour) and 300 < 500;
// 27-80 (883 ms) does not. Merging keeps the first pair's duration and last frame name.
void expect_two_video_findings(const TempDir& tmp, const json& doc) {
    ASSERT_EQ(doc["findings"].size(), 2u) << doc.dump(2);
    const json& first = doc["findings"][0];
    EXPECT_EQ(first["flash_type"], "stable_video");
    EXPECT_EQ(first["scene"], "STABLE");
    EXPECT_EQ(first["start_frame"], 20);
    EXPECT_EQ(first["end_frame"], 27);
    EXPECT_EQ(first["start_time_ms"], 1333);
    EXPECT_EQ(first["end_time_ms"], 1450);
    EXPECT_EQ(first["during_time_ms"], 17);
    EXPECT_EQ(first["video_start_time_ms"], 333);
    EXPECT_EQ(first["video_end_time_ms"], 450);
    EXPECT_EQ(first["path_start"], frame_path(tmp, 20));
    EXPECT_EQ(first["path_end"], frame_path(tmp, 21));

    const json& second = doc["findings"][1];
    EXPECT_EQ(second["flash_type"], "stable_video");
    EXPECT_EQ(second["start_frame"], 80);
    EXPECT_EQ(second["end_frame"], 100);
    EXPECT_EQ(second["start_time_ms"], 2333);
    EXPECT_EQ(second["end_time_ms"], 2667);
    EXPECT_EQ(second["during_time_ms"], 17);
    EXPECT_EQ(second["video_start_time_ms"], 1333);
    EXPECT_EQ(second["video_end_time_ms"], 1667);
    EXPECT_EQ(second["path_start"], frame_path(tmp, 80));
    EXPECT_EQ(second["path_end"], frame_path(tmp, 81));
}

bool has_stable_video(const json& doc) {
    for (const json& f : doc["findings"]) {
        if (f["flash_type"] == "stable_video") {
            return true;
        }
    }
    return false;
}

// No frame of the playing video matches its predecessor above 0.99, so the whole
// recording is one STABLE video scene (high-similarity ratio 0 < 0.3).
TEST(E2eStableVideo, PlayingVideoWithBlankFrames) {
    TempDir tmp;
    write_video_scene_recording(tmp / "rec", Video::playing, kBlankFrames);
    const json doc = analyse(tmp, {});
    expect_two_video_findings(tmp, doc);
    EXPECT_EQ(doc["input_type"], "dir");
}

TEST(E2eStableVideo, SameWithTheSequentialSimilarityPassAndGrayCache) {
    TempDir tmp;
    write_video_scene_recording(tmp / "rec", Video::playing, kBlankFrames);
    expect_two_video_findings(tmp, analyse(tmp, {"--io-ring-slots", "0", "--retain-gray-cache"}));
}

// A paused video with the same blank frames is mostly still (101 of 110 frames match at
// 1.000): not a video scene by its statistics (ratio 0.918, 9 changing frames in 1.8 s).
// Declared as video playback, it gives the same findings as the playing video.
TEST(E2eStableVideo, PlayVideoStepForcesVideoSceneMode) {
    TempDir tmp;
    write_video_scene_recording(tmp / "rec", Video::paused, kBlankFrames);
    EXPECT_FALSE(has_stable_video(analyse(tmp, {})));

    testing_support::write_file(tmp / "step.json", R"({"operation_type": "normal_swipe", "scene_type": "PLAY_VIDEO"})");
    expect_two_video_findings(tmp, analyse(tmp, {"--config", (tmp / "step.json").string()}));
}

TEST(E2eStableVideo, StillScreenHasNoFindings) {
    TempDir tmp;
    write_video_scene_recording(tmp / "rec", Video::paused, {});
    EXPECT_TRUE(analyse(tmp, {})["findings"].empty());
}

json analyse_video(const TempDir& tmp, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {testing_support::glimmerscan_bin(), "--type", "video", "--input",
                                     (tmp / "rec.mp4").string(), "--output", (tmp / "out.json").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto result = testing_support::run_command(argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return json::parse(testing_support::read_file(tmp / "out.json"));
}

// The camera rule does not depend on pixel values, so a compressed video will do: its
// blank frames still stand out from the stripes enough to be found without the rule.
TEST(E2eStableVideo, CameraStepHasNoFindings) {
    TempDir tmp;
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 60; ++i) {
        frames.push_back(testing_support::video_scene_screen(
            kBlankFrames.count(i % 30) != 0 ? Video::blank : Video::playing, i, 1));
    }
    testing_support::write_video(tmp / "rec.mp4", frames, 60.0);
    EXPECT_TRUE(has_stable_video(analyse_video(tmp, {})));

    testing_support::write_file(tmp / "step.json", u8R"({"step_name": "录制 点击拍摄动态照片"})");
    const json doc = analyse_video(tmp, {"--config", (tmp / "step.json").string()});
    EXPECT_TRUE(doc["findings"].is_array());
    EXPECT_TRUE(doc["findings"].empty());
}

}  // namespace
