// Whole-screen flashes through the real program: the screen recordings of real programs in
// tests/fixtures/screen, against the flash frames in their manifest (labelled by looking
// at the frames), and the switch and tuning keys as a user gives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "repeated_flash_recordings.hpp"
#include "swipe_recording.hpp"
#include "screen_fixtures.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::glimmerscan_bin;
using testing_support::run_command;
using testing_support::TempDir;

using testing_support::run_document;
using testing_support::screen_fixtures;

nlohmann::json analyse_video(const fs::path& video, const fs::path& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--type", "video", "--input", video.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string text = run_document(args, out);
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
}

// "[first, end) type scene; " per finding, or "none".
std::string describe(const nlohmann::json& findings) {
    std::string text;
    for (const auto& f : findings) {
        text += "[" + std::to_string(f.at("start_frame").get<int>()) + ", " +
                std::to_string(f.at("end_frame").get<int>()) + ") " + f.at("flash_type").get<std::string>() + " " +
                f.at("scene").get<std::string>() + "; ";
    }
    return text.empty() ? "none" : text;
}

// With the switch, every labelled whole-screen flash is reported with its frames (from the
// first flash frame to the first frame after the run) and nothing else is: not the swipes,
// scrolling, caret, `top`, the clip in part of the screen, nor the card that blinks (a
// region's flash, which region mode follows). Every other detector stays silent on these
// recordings, so the findings are exactly the labelled flashes. The sequential pass gives
// the same documents.
TEST(EndToEndFullFrame, FindsEveryLabelledFlashOfTheScreenRecordingsAndNothingElse) {
    TempDir work;
    const nlohmann::json manifest =
        nlohmann::json::parse(testing_support::read_file(screen_fixtures() / "manifest.json"));
    ASSERT_FALSE(manifest.at("recordings").empty());
    int labelled = 0;
    for (const auto& entry : manifest.at("recordings")) {
        const std::string file = entry.at("file");
        SCOPED_TRACE(file);
        std::vector<std::pair<int, int>> expected;
        std::string expected_text;
        for (const auto& f : entry.at("flashes")) {
            if (f.at("kind") != "region_blink") {
                expected.emplace_back(f.at("range").at(0), f.at("range").at(1));
                expected_text += "[" + std::to_string(expected.back().first) + ", " +
                                 std::to_string(expected.back().second) + ") full_frame_flash STABLE; ";
            }
        }
        labelled += static_cast<int>(expected.size());
        const std::vector<std::string> args = {"--type", "video", "--input", (screen_fixtures() / file).string(),
                                               "--full-frame-flash"};
        const std::string text = run_document(args, work / "out.json");
        if (!expected.empty()) {
            // The plain sequential pass measures the same summaries as the pass on all
            // cores: the documents are byte-identical.
            std::vector<std::string> sequential = args;
            sequential.insert(sequential.end(), {"--io-ring-slots", "0"});
            EXPECT_EQ(run_document(sequential, work / "plain.json"), text);
        }
        const auto findings = nlohmann::json::parse(text).at("findings");
        EXPECT_EQ(describe(findings), expected_text.empty() ? "none" : expected_text);
        if (findings.size() != expected.size()) {
            continue;
        }
        const double fps = entry.at("fps");
        for (std::size_t i = 0; i < findings.size(); ++i) {
            const auto& f = findings[i];
            const int first = expected[i].first;
            const int after = expected[i].second;
            EXPECT_EQ(f.at("path_start"), "video:frame=" + std::to_string(first));
            EXPECT_EQ(f.at("path_end"), "video:frame=" + std::to_string(after));
            // The frames' times follow from the frame rate; the run lasts from its first
            // frame to the first frame after it.
            EXPECT_NEAR(f.at("start_time_ms").get<double>(), first * 1000.0 / fps, 1.0);
            EXPECT_NEAR(f.at("end_time_ms").get<double>(), after * 1000.0 / fps, 1.0);
            EXPECT_EQ(f.at("during_time_ms").get<int64_t>(),
                      f.at("end_time_ms").get<int64_t>() - f.at("start_time_ms").get<int64_t>());
            EXPECT_EQ(f.at("video_start_time_ms"), f.at("start_time_ms"));
        }
    }
    EXPECT_GE(labelled, 6);
}

// The switch and the tuning keys, from the configuration file and the command line.
TEST(EndToEndFullFrame, SwitchAndTuningFromFileAndOptions) {
    TempDir work;
    const fs::path video = screen_fixtures() / "browser_dark_nav_white_flash.mp4";
    // Both flashes: frames 28-31 (134 ms to the first frame after) and 75-77 (100 ms).
    const std::string both = "[28, 32) full_frame_flash STABLE; [75, 78) full_frame_flash STABLE; ";
    const std::string shorter = "[75, 78) full_frame_flash STABLE; ";
    const struct {
        const char* name;
        const char* config;  // "" for none
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {"off by default", "", {}, "none"},
        {"file", R"({"full_frame_flash": true})", {}, both},
        {"option switches off what the file switched on", R"({"full_frame_flash": true})",
         {"--full-frame-flash=false"}, "none"},
        {"shorter run from the file", R"({"full_frame_flash": true, "full_flash_max_run_ms": 100})", {}, shorter},
        {"shorter run from the option", R"({"full_frame_flash": true})", {"--full-flash-max-run-ms", "100"},
         shorter},
        {"wrongly typed tuning value is ignored", R"({"full_frame_flash": true, "full_flash_max_run_ms": "100"})",
         {}, both},
        {"tuning alone does not switch it on", R"({"full_flash_screen_share": 0.5})", {}, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> extra = c.options;
        if (c.config[0] != '\0') {
            testing_support::write_file(work / "step.json", c.config);
            extra.insert(extra.end(), {"--config", (work / "step.json").string()});
        }
        const nlohmann::json doc = analyse_video(video, work / "out.json", extra);
        EXPECT_EQ(describe(doc.at("findings")), c.expected);
    }
}

// The switch is strict like the step metadata: anything but a JSON boolean is a
// configuration error, and no document is written.
TEST(EndToEndFullFrame, SwitchThatIsNoBooleanIsAConfigurationError) {
    TempDir work;
    for (const char* value : {"1", "\"true\"", "null"}) {
        SCOPED_TRACE(value);
        testing_support::write_file(work / "step.json", std::string(R"({"full_frame_flash": )") + value + "}");
        const auto result =
            run_command({glimmerscan_bin(), "--type", "video", "--input",
                         (screen_fixtures() / "xterm_visual_bell.mp4").string(), "--config",
                         (work / "step.json").string(), "--output", (work / "out.json").string()});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, "Config error: full_frame_flash must be a JSON boolean\n");
        EXPECT_FALSE(fs::exists(work / "out.json"));
    }
}

// A flash reports the kind of the scene it starts in: the blank page of the synthetic swipe
// recording (frame 39, before the skeleton of its content) lies in the swipe's ANIMATOR
// scene. Declared as a swipe, the swipe detector reports frames 38-40 as well; the flash
// overlaps that finding but is listed on its own, after it (it starts later).
TEST(EndToEndFullFrame, FlashCarriesTheKindOfItsScene) {
    TempDir work;
    testing_support::write_swipe_recording(work / "frames");
    testing_support::write_file(work / "step.json", R"({"step_name": "swipe", "operation_type": "normal_swipe"})");
    for (const bool swipe_step : {false, true}) {
        SCOPED_TRACE(swipe_step ? "swipe step" : "no step");
        std::vector<std::string> args = {"--type", "dir", "--input", (work / "frames").string(),
                                         "--frame-interval-ms", "16", "--full-frame-flash"};
        if (swipe_step) {
            args.insert(args.end(), {"--config", (work / "step.json").string()});
        }
        const nlohmann::json doc = nlohmann::json::parse(run_document(args, work / "out.json"));
        EXPECT_EQ(describe(doc.at("findings")),
                  std::string(swipe_step ? "[38, 40) motional_swipe_pure ANIMATOR; " : "") +
                      "[39, 40) full_frame_flash ANIMATOR; ");
    }
}

// A video plays on a still screen, read as one long "stable_video" flash (frames 20 to
// 117), and the whole screen brightens for a moment three times while it plays and once
// more from its last blank frame on (116 and 117), a flash that starts inside that finding
// and ends after it. Each brightening is listed with its own frames; the switch changes
// no other finding, byte for byte: the last one does not stretch the "stable_video" one.
TEST(EndToEndFullFrame, FlashesInsideAnotherFindingAreListedAndChangeNothingElse) {
    TempDir work;
    const fs::path video = work / "playing.mp4";
    testing_support::write_playing_video_with_bright_flashes(video, {35, 65, 95, 116, 117});
    const std::vector<std::string> args = {"--type", "video", "--input", video.string()};
    const std::string off = run_document(args, work / "off.json");
    // The recording has what hides the flashes: one "stable_video" finding around them all.
    EXPECT_EQ(describe(nlohmann::json::parse(off).at("findings")), "[20, 117) stable_video STABLE; ");

    std::vector<std::string> with_switch = args;
    with_switch.push_back("--full-frame-flash");
    const std::string on = run_document(with_switch, work / "on.json");
    EXPECT_EQ(describe(nlohmann::json::parse(on).at("findings")),
              "[20, 117) stable_video STABLE; [35, 36) full_frame_flash STABLE; [65, 66) full_frame_flash STABLE; "
              "[95, 96) full_frame_flash STABLE; [116, 118) full_frame_flash STABLE; ");
    EXPECT_EQ(testing_support::without_findings_of_type(on, "full_frame_flash"), off);
}

}  // namespace
