#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "follow_hand_recording.hpp"
#include "repeated_flash_recordings.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::glimmerscan_bin;
using testing_support::run_command;
using testing_support::TempDir;

constexpr int kOdd = testing_support::kFollowHandOddFrame;  // the frame that breaks the steady stretch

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
    testing_support::write_follow_hand_recording(work / "frames", testing_support::OddFrame::white);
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
    testing_support::write_follow_hand_recording(work / "frames", testing_support::OddFrame::blended);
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

// A dark page navigated to another dark page through one white frame (a page painted
// before its dark theme applies), and again 2 s later, recorded as users record a screen.
// The still pages between the two score about 1, so nothing cancels the first white
// frame's rise; the second white frame's own rise replaces it, and each white frame is
// one pure spike from the frame before it to the frame after it.
TEST(EndToEndSpecial, EveryWhiteFrameOfAStillRecordingIsAPureSpike) {
    TempDir work;
    const fs::path video = work / "dark_navigation.mp4";
    testing_support::write_dark_navigation_recording(video, {30, 90});
    testing_support::write_file(work / "step.json", R"({"operation_type": "follow_hand_swipe"})");
    const auto result = run_command({glimmerscan_bin(), "--type", "video", "--input", video.string(), "--config",
                                     (work / "step.json").string(), "--output", (work / "out.json").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto findings = nlohmann::json::parse(testing_support::read_file(work / "out.json")).at("findings");
    ASSERT_EQ(findings.size(), 2u) << findings.dump(2);
    for (std::size_t k = 0; k < 2; ++k) {
        const int white = k == 0 ? 30 : 90;
        SCOPED_TRACE(white);
        EXPECT_EQ(findings[k].at("flash_type"), "special_follow_hand_pure");
        EXPECT_EQ(findings[k].at("scene"), "SPECIAL");
        EXPECT_EQ(findings[k].at("start_frame"), white - 1);
        EXPECT_EQ(findings[k].at("end_frame"), white + 1);
    }
}
