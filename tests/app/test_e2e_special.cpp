#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::glimmerscan_bin;
using testing_support::run_command;
using testing_support::TempDir;

constexpr int kSide = 96;
constexpr int kFrames = 20;
constexpr int kOdd = 10;  // the frame that breaks the steady stretch

// The screen while the hand follows it: a diagonal ramp over 200 gray levels that moves
// 3 levels per frame, so no gray level (with its two neighbours) holds more than a few
// percent of the pixels, and neighbouring frames correlate closely.
cv::Mat moving_ramp(int frame) {
    cv::Mat m(kSide, kSide, CV_8UC1);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            m.at<uint8_t>(y, x) = static_cast<uint8_t>(20 + (2 * x + y + 3 * frame) % 200);
        }
    }
    return m;
}

// A frame that resembles neither neighbour well: 40 % of the ramp blended with 60 % of a
// vertical ramp that the moving ramp does not contain.
cv::Mat blended_odd_frame(int frame) {
    cv::Mat vertical(kSide, kSide, CV_8UC1);
    for (int y = 0; y < kSide; ++y) {
        vertical.row(y).setTo(20 + 2 * y);
    }
    cv::Mat out;
    cv::addWeighted(moving_ramp(frame), 0.4, vertical, 0.6, 0.0, out);
    return out;
}

void write_recording(const fs::path& dir, const std::function<cv::Mat(int)>& frame_at) {
    fs::create_directories(dir);
    for (int f = 0; f < kFrames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", f);
        testing_support::write_image(dir / name, frame_at(f));
    }
}

nlohmann::json analyse(const fs::path& frames, const fs::path& work, const std::string& config) {
    testing_support::write_file(work / "step.json", config);
    const auto result = run_command({glimmerscan_bin(), "--type", "dir", "--input", frames.string(),
                                     "--frame-interval-ms", "16", "--config",
                                     (work / "step.json").string(), "--output",
                                     (work / "out.json").string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return nlohmann::json::parse(testing_support::read_file(work / "out.json"));
}

struct Expected {
    std::string flash_type;
    int first;
    int last;
};

void expect_findings(const nlohmann::json& doc, const std::vector<Expected>& expected) {
    const auto& findings = doc.at("findings");
    ASSERT_EQ(findings.size(), expected.size()) << findings.dump(2);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(findings[k].at("flash_type"), expected[k].flash_type);
        EXPECT_EQ(findings[k].at("scene"), "SPECIAL");
        EXPECT_EQ(findings[k].at("start_frame"), expected[k].first);
        EXPECT_EQ(findings[k].at("end_frame"), expected[k].last);
        EXPECT_EQ(findings[k].at("start_time_ms"), 16 * expected[k].first);
        EXPECT_EQ(findings[k].at("end_time_ms"), 16 * expected[k].last);
    }
}

const char kFollowHand[] = R"({"step_name": "drag the photo", "operation_type": "follow_hand_swipe"})";

}  // namespace

// Frame 10 is plain white: its pure ratio 1 rises far more than 0.3 above frame 9's few
// percent and falls back as far at frame 11, 32 ms after frame 9, and its left half is
// one level. One pure spike from frame 9 to 11. The white frame's similarities are 0 (a
// flat image correlates with nothing), but with the default surround minimum 0.9 an odd
// frame is never reported.
TEST(EndToEndSpecial, PureSpikeWhileFollowingTheHand) {
    TempDir work;
    write_recording(work / "frames", [](int f) {
        return f == kOdd ? testing_support::flat_gray(kSide, kSide, 255) : moving_ramp(f);
    });
    expect_findings(analyse(work / "frames", work.path(), kFollowHand),
                    {{"special_follow_hand_pure", kOdd - 1, kOdd + 1}});
}

// Frame 10 blends the ramp with a vertical ramp: its similarity to frame 9 and frame 11's
// similarity to it are both clearly below 0.6 (about 0.5), while every other similarity is
// about 0.9 and its pure ratio stays a few percent (no spike). The surround check's left window contains
// frame 10's own similarity, so only a surround minimum lowered to 0.2 (at or below the
// low-similarity limit) lets the odd frame through: frames 9 to 11.
TEST(EndToEndSpecial, IsolatedOddFrameNeedsALoweredSurroundMinimum) {
    TempDir work;
    write_recording(work / "frames",
                    [](int f) { return f == kOdd ? blended_odd_frame(f) : moving_ramp(f); });
    const struct {
        std::string name;
        std::string config;
        std::vector<Expected> expected;
    } cases[] = {
        {"default surround minimum", kFollowHand, {}},
        {"surround minimum 0.2",
         R"({"operation_type": "follow_hand_swipe", "special_surround_sim_min": 0.2})",
         {{"special_follow_hand_low_similarity", kOdd - 1, kOdd + 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_findings(analyse(work / "frames", work.path(), c.config), c.expected);
    }
    // Without a follow-hand step there is no SPECIAL scene, whatever the other detectors see.
    const auto doc = analyse(work / "frames", work.path(),
                             R"({"operation_type": "normal_swipe", "special_surround_sim_min": 0.2})");
    for (const auto& f : doc.at("findings")) {
        EXPECT_NE(f.at("scene"), "SPECIAL") << f.dump();
    }
}
