// The moving-flash detector (--moving-flash) run by the real program on the recordings of
// flashes inside moving content (tests/fixtures/screen, "moving" in its manifest): a photo
// of a scrolling feed blank or light for a frame or two, a bar black during a fling, a
// sticky header in the wrong theme during a scroll, a carousel's slide blank mid-slide; and
// the flash-free controls (fade-ins, a shading header, a video and a spinner in a
// scrolling page, a normal slide, pull to refresh, overscroll).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "screen_fixtures.hpp"
#include "test_support.hpp"
#include "timed_video.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::glimmerscan_bin;
using testing_support::run_command;
using testing_support::TempDir;

using testing_support::run_document;
using testing_support::screen_fixtures;

std::vector<std::string> video_args(const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--type", "video", "--input", (screen_fixtures() / file).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// "[first, end) scene; " per moving flash, or "none".
std::string describe_moving(const nlohmann::json& findings) {
    std::string text;
    for (const auto& f : findings) {
        if (f.at("flash_type") == "moving_content_flash") {
            text += "[" + std::to_string(f.at("start_frame").get<int>()) + ", " +
                    std::to_string(f.at("end_frame").get<int>()) + ") " + f.at("scene").get<std::string>() + "; ";
        }
    }
    return text.empty() ? "none" : text;
}

// Every labelled flash is found (a finding that covers one of its frames) and every finding
// covers a labelled flash; the controls give none. The switch changes no other finding:
// without its flashes, each document with flashes is the one the run without the switch
// writes.
TEST(EndToEndMovingFlash, FindsEveryLabelledFlashAndNothingOnTheControls) {
    TempDir work;
    const nlohmann::json manifest =
        nlohmann::json::parse(testing_support::read_file(screen_fixtures() / "manifest.json"));
    int labelled = 0;
    int controls = 0;
    for (const auto& entry : manifest.at("moving")) {
        const std::string file = entry.at("file");
        SCOPED_TRACE(file);
        const std::string on = run_document(video_args(file, {"--moving-flash"}), work / "on.json");
        ASSERT_FALSE(on.empty());
        const nlohmann::json findings = nlohmann::json::parse(on).at("findings");
        const auto& flashes = entry.at("flashes");
        labelled += static_cast<int>(flashes.size());
        controls += flashes.empty() ? 1 : 0;
        std::vector<bool> found(flashes.size(), false);
        for (const auto& f : findings) {
            if (f.at("flash_type") != "moving_content_flash") {
                continue;
            }
            const int first = f.at("start_frame");
            const int last = f.at("end_frame");
            bool covers = false;
            for (std::size_t i = 0; i < flashes.size(); ++i) {
                const int from = flashes[i].at("range").at(0);
                const int to = flashes[i].at("range").at(1);  // the first frame after the flash
                if (first < to && from <= last) {
                    found[i] = true;
                    covers = true;
                }
            }
            EXPECT_TRUE(covers) << "finding [" << first << ", " << last << ") covers no labelled flash";
        }
        for (std::size_t i = 0; i < flashes.size(); ++i) {
            EXPECT_TRUE(found[i]) << flashes[i].at("what");
        }
        if (!flashes.empty()) {
            EXPECT_EQ(testing_support::without_findings_of_type(on, "moving_content_flash"),
                      run_document(video_args(file), work / "off.json"));
        }
    }
    EXPECT_GE(labelled, 7);
    EXPECT_GE(controls, 7);
}

// The other screen recordings: a strobe on half of a still page (whose flashing frames
// match the page shifted), a card that blinks on a still page (region mode's), smooth
// scrolling and a video playing give no moving flash; the page that is blank white for two
// frames at the end of a swipe is one, inside moving content.
TEST(EndToEndMovingFlash, OtherScreenRecordings) {
    TempDir work;
    const struct {
        const char* file;
        const char* expected;
    } cases[] = {
        {"screencast_strobe.mp4", "none"},
        {"browser_card_blink_twice.mp4", "none"},
        {"browser_smooth_scroll.mp4", "none"},
        {"browser_video_30fps_in_60fps.mp4", "none"},
        {"swipe_detail_blank_white.mp4", "[31, 33) STABLE; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = run_document(video_args(c.file, {"--moving-flash"}), work / "out.json");
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(describe_moving(nlohmann::json::parse(text).at("findings")), c.expected);
    }
}

// The fling's bar: its scene's kind, its frames from the first black one to the first one
// after; the trace gains the moving_change column only with the switch, and it is high on
// the flash's frames.
TEST(EndToEndMovingFlash, FindingFramesAndTraceColumn) {
    TempDir work;
    const std::string file = "moving_fling_black_bar.mp4";
    const std::string on = run_document(
        video_args(file, {"--moving-flash", "--trace", (work / "on.csv").string()}), work / "on.json");
    EXPECT_EQ(describe_moving(nlohmann::json::parse(on).at("findings")), "[53, 55) ANIMATOR; ");

    run_document(video_args(file, {"--trace", (work / "off.csv").string()}), work / "off.json");
    const std::string off_csv = testing_support::read_file(work / "off.csv");
    const std::string on_csv = testing_support::read_file(work / "on.csv");
    EXPECT_EQ(off_csv.find("moving_change"), std::string::npos);
    const std::string header = on_csv.substr(0, on_csv.find('\n'));
    EXPECT_EQ(header.substr(header.size() - std::string(",\"moving_change\"").size()), ",\"moving_change\"");
    // Row of frame 53: its last field is the frame's largest unexplained change.
    const std::size_t row = on_csv.find("\n53,");
    ASSERT_NE(row, std::string::npos);
    const std::string line = on_csv.substr(row + 1, on_csv.find('\n', row + 1) - row - 1);
    EXPECT_GE(std::stod(line.substr(line.rfind(',') + 1)), 40.0) << line;
}

// The switch and the tuning keys, from the configuration file and the command line.
TEST(EndToEndMovingFlash, SwitchAndTuningFromFileAndOptions) {
    TempDir work;
    const std::string file = "moving_dark_feed_light_cells.mp4";
    const std::string both = "[90, 91) ANIMATOR; [140, 142) ANIMATOR; ";
    const struct {
        const char* name;
        const char* config;  // "" for none
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {"off by default", "", {}, "none"},
        {"file", R"({"moving_flash": true})", {}, both},
        {"option switches off what the file switched on", R"({"moving_flash": true})", {"--moving-flash=false"},
         "none"},
        {"shorter run from the option: the two-frame flash is too long", R"({"moving_flash": true})",
         {"--moving-flash-max-run-ms", "20"}, "[90, 91) ANIMATOR; "},
        {"higher departure from the file", R"({"moving_flash": true, "moving_flash_departure": 250})", {}, "none"},
        {"tuning alone does not switch it on", R"({"moving_flash_quiet_ms": 10})", {}, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> extra = c.options;
        if (c.config[0] != '\0') {
            testing_support::write_file(work / "step.json", c.config);
            extra.insert(extra.end(), {"--config", (work / "step.json").string()});
        }
        const std::string text = run_document(video_args(file, extra), work / "out.json");
        EXPECT_EQ(describe_moving(nlohmann::json::parse(text).at("findings")), c.expected);
    }
    // The switch is strict: anything but a JSON boolean is a configuration error.
    testing_support::write_file(work / "step.json", R"({"moving_flash": 1})");
    const auto result = run_command({glimmerscan_bin(), "--type", "video", "--input",
                                     (screen_fixtures() / file).string(), "--config", (work / "step.json").string(),
                                     "--output", (work / "bad.json").string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "Config error: moving_flash must be a JSON boolean\n");
}

// A feed of photos and lines of text, 360 x 640 at 60 frames a second, as a phone's
// recorder sees it: still for 10 frames, then scrolling 8 pixels a frame with a stall of two
// frames (20 and 21 show frame 19's picture again), the photo in the middle blank white on
// frame 30, still again from frame 50.
std::vector<cv::Mat> scrolling_feed() {
    cv::Mat page(1400, 360, CV_8UC3, cv::Scalar(245, 245, 245));
    cv::RNG rng(31);
    for (int y = 10; y + 170 < page.rows; y += 180) {
        for (int by = 0; by < 120; by += 20) {
            for (int bx = 20; bx < 340; bx += 20) {
                page(cv::Rect(bx, y + by, 20, 20))
                    .setTo(cv::Scalar(rng.uniform(30, 220), rng.uniform(30, 220), rng.uniform(30, 220)));
            }
        }
        cv::putText(page, "Post " + std::to_string(y), {20, y + 150}, cv::FONT_HERSHEY_SIMPLEX, 0.6,
                    cv::Scalar(40, 40, 40), 2);
    }
    std::vector<cv::Mat> frames;
    int top = 0;
    for (int i = 0; i < 60; ++i) {
        if (i >= 10 && i < 50 && i != 20 && i != 21) {
            top += 8;
        }
        cv::Mat frame = page(cv::Rect(0, top, 360, 640)).clone();
        if (i == 30) {
            // The photo whose top lies nearest the middle of the screen.
            const int photo = ((top + 320 - 10) / 180) * 180 + 10 - top;
            frame(cv::Rect(20, photo, 320, 120)).setTo(cv::Scalar(255, 255, 255));
        }
        frames.push_back(frame);
    }
    return frames;
}

// The variable-rate twin of a constant-rate recording (its repeated frames dropped, the
// times of the others kept) gives the same document and trace, byte for byte: a repeated
// slot is no motion and no change, as the repeated frame is. Both find the blank photo, and
// so does the plain sequential pass, which reduces every frame for both of its pairs.
TEST(EndToEndMovingFlash, VariableRateTwinAndSequentialPassGiveTheSameDocument) {
    TempDir work;
    const std::vector<cv::Mat> frames = scrolling_feed();
    testing_support::write_constant_rate_video(work / "constant.mkv", frames, 60);
    const auto twin = testing_support::vfr_twin(frames, 60);
    ASSERT_EQ(twin.frames.size(), frames.size() - 20);
    testing_support::TimedVideoOptions options;
    options.last_duration_ms = 1000.0 / 60;
    testing_support::write_timed_video(work / "twin.mkv", twin.frames, twin.times_ms, options);
    std::string documents[2];
    std::string traces[2];
    int k = 0;
    for (const char* name : {"constant", "twin"}) {
        const fs::path csv = work / (std::string(name) + ".csv");
        documents[k] = run_document({"--type", "video", "--input", (work / (std::string(name) + ".mkv")).string(),
                                 "--moving-flash", "--trace", csv.string()},
                                work / (std::string(name) + ".json"));
        traces[k] = testing_support::read_file(csv);
        ++k;
    }
    ASSERT_FALSE(documents[0].empty());
    EXPECT_EQ(describe_moving(nlohmann::json::parse(documents[0]).at("findings")), "[30, 31) ANIMATOR; ");
    EXPECT_EQ(documents[1], documents[0]);
    EXPECT_EQ(traces[1], traces[0]);
    EXPECT_EQ(run_document({"--type", "video", "--input", (work / "constant.mkv").string(), "--moving-flash",
                        "--io-ring-slots", "0"},
                       work / "plain.json"),
              documents[0]);
}

}  // namespace
