#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "test_support.hpp"

namespace {

using nlohmann::json;
using testing_support::TempDir;

// A 180 x 320 screen: gray 128 with two bars of gray 100 (rows 0-39 and 280-319) and a
// 160 x 160 video area (rows 80-239, columns 10-169) that shows vertical stripes
// 128 + 100 sin(2 pi (x + k) / 32). Worked by hand (as pixel shares of the screen):
// - the bars give the screen a variance of 0.25 * 0.75 * 28^2 = 147, the stripes add
//   0.444 * 100^2 / 2 = 2222;
// - stripes moved by one pixel keep a correlation of cos(2 pi / 32) = 0.981 inside the
//   area, so neighbouring playing frames match at (147 + 2222 * 0.981) / 2369 = 0.982:
//   not above 0.99 and never a low frame;
// - a blank video area (flat 128, the stripes' mean) shares only the bars' variance:
//   sqrt(147 / 2369) = 0.249 on both sides of the blank frame: two low frames;
// - pure-colour ratio: a blank frame is 75 % gray 128 (above 0.7), a striped one 33 %.
enum class Video { playing, paused, blank };

constexpr int kFrames = 110;

int64_t timestamp(int i) { return 1000 + std::llround(i * 1000.0 / 60.0); }  // 60 fps

cv::Mat screen(Video video, int k, uint64 noise_seed) {
    cv::Mat m(320, 180, CV_8UC1, cv::Scalar(128));
    m.rowRange(0, 40).setTo(100);
    m.rowRange(280, 320).setTo(100);
    if (video == Video::blank) {
        return m;
    }
    cv::RNG rng(noise_seed);
    for (int r = 80; r < 240; ++r) {
        for (int c = 10; c < 170; ++c) {
            double v = 128.0 + 100.0 * std::sin(2.0 * CV_PI * (c + k) / 32.0);
            // A paused picture still flickers by up to two gray levels, as a decoder's output
            // does; bit-identical neighbours would not be a realistic still capture.
            if (video == Video::paused) {
                v += rng.uniform(-2, 3);
            }
            m.at<uint8_t>(r, c) = cv::saturate_cast<uint8_t>(v);
        }
    }
    return m;
}

// Writes the recording as <timestamp>.png files; the video area goes blank at the frames
// in `blank`.
void write_recording(const testing_support::fs::path& dir, Video video, const std::set<int>& blank) {
    testing_support::fs::create_directories(dir);
    for (int i = 0; i < kFrames; ++i) {
        const Video v = blank.count(i) != 0 ? Video::blank : video;
        testing_support::write_image(dir / (std::to_string(timestamp(i)) + ".png"),
                                     screen(v, video == Video::playing ? i : 0, static_cast<uint64>(i + 1)));
    }
}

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

std::string frame_path(const TempDir& tmp, int i) { return (tmp / "rec" / (std::to_string(timestamp(i)) + ".png")).string(); }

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
    write_recording(tmp / "rec", Video::playing, kBlankFrames);
    const json doc = analyse(tmp, {});
    expect_two_video_findings(tmp, doc);
    EXPECT_EQ(doc["input_type"], "dir");
}

TEST(E2eStableVideo, SameWithTheSequentialSimilarityPassAndGrayCache) {
    TempDir tmp;
    write_recording(tmp / "rec", Video::playing, kBlankFrames);
    expect_two_video_findings(tmp, analyse(tmp, {"--io-ring-slots", "0", "--retain-gray-cache"}));
}

// A paused video with the same blank frames is mostly still (101 of 110 frames match at
// 1.000): not a video scene by its statistics (ratio 0.918, 9 changing frames in 1.8 s).
// Declared as video playback, it gives the same findings as the playing video.
TEST(E2eStableVideo, PlayVideoStepForcesVideoSceneMode) {
    TempDir tmp;
    write_recording(tmp / "rec", Video::paused, kBlankFrames);
    EXPECT_FALSE(has_stable_video(analyse(tmp, {})));

    testing_support::write_file(tmp / "step.json", R"({"operation_type": "normal_swipe", "scene_type": "PLAY_VIDEO"})");
    expect_two_video_findings(tmp, analyse(tmp, {"--config", (tmp / "step.json").string()}));
}

TEST(E2eStableVideo, StillScreenHasNoFindings) {
    TempDir tmp;
    write_recording(tmp / "rec", Video::paused, {});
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
        frames.push_back(screen(kBlankFrames.count(i % 30) != 0 ? Video::blank : Video::playing, i, 1));
    }
    testing_support::write_video(tmp / "rec.mp4", frames, 60.0);
    EXPECT_TRUE(has_stable_video(analyse_video(tmp, {})));

    testing_support::write_file(tmp / "step.json", u8R"({"step_name": "录制 点击拍摄动态照片"})");
    const json doc = analyse_video(tmp, {"--config", (tmp / "step.json").string()});
    EXPECT_TRUE(doc["findings"].is_array());
    EXPECT_TRUE(doc["findings"].empty());
}

}  // namespace
