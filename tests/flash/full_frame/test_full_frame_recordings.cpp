// The detector on real screen recordings (tests/fixtures/screen), against the flash frames
// in their manifest, which were labelled by looking at the frames.

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "flash/full_frame/full_frame_detector.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

fs::path fixtures() { return testing_support::source_dir() / "tests" / "fixtures" / "screen"; }

struct Recording {
    std::vector<flash::FrameSummary> summaries;
    std::vector<int64_t> times;
};

// Decoded in order; gray by OpenCV's conversion, which the analyzer's own may differ from by
// a level (far below what the detector looks at). Times follow from the frame rate.
Recording decode(const fs::path& video) {
    cv::VideoCapture capture(video.string());
    EXPECT_TRUE(capture.isOpened()) << video;
    const double fps = capture.get(cv::CAP_PROP_FPS);
    Recording rec;
    cv::Mat gray;
    for (cv::Mat frame; capture.read(frame);) {
        cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
        rec.summaries.push_back(flash::summarize_frame(gray));
        rec.times.push_back(std::llround(static_cast<double>(rec.times.size()) * 1000.0 / fps));
    }
    return rec;
}

std::string describe(const std::vector<std::pair<int32_t, int32_t>>& ranges) {
    std::string text;
    for (const auto& r : ranges) {
        text += "[" + std::to_string(r.first) + ", " + std::to_string(r.second) + ") ";
    }
    return text.empty() ? "none" : text;
}

// Every labelled flash of the whole screen is found with its frames, and nothing else: not
// the swipes, scrolling, caret, `top`, the clip in part of the screen, nor the card that
// blinks (a flash of a small region, which region mode follows).
TEST(FullFrameRecordings, FindsEveryLabelledFullFrameFlashAndNothingElse) {
    std::ifstream in(fixtures() / "manifest.json");
    ASSERT_TRUE(in) << "manifest.json missing";
    const nlohmann::json manifest = nlohmann::json::parse(in);
    ASSERT_FALSE(manifest.at("recordings").empty());
    int expected_flashes = 0;
    for (const auto& entry : manifest.at("recordings")) {
        const std::string file = entry.at("file");
        std::vector<std::pair<int32_t, int32_t>> expected;
        for (const auto& f : entry.at("flashes")) {
            if (f.at("kind") != "region_blink") {
                expected.emplace_back(f.at("range").at(0), f.at("range").at(1));
            }
        }
        expected_flashes += static_cast<int>(expected.size());
        const Recording rec = decode(fixtures() / file);
        ASSERT_EQ(static_cast<int>(rec.summaries.size()), entry.at("frames").get<int>()) << file;
        const auto flashes = flash::detect_full_frame_flashes(
            rec.summaries, rec.times, 0, static_cast<int32_t>(rec.summaries.size()), {});
        std::vector<std::pair<int32_t, int32_t>> found;
        for (const auto& f : flashes) {
            found.emplace_back(f.first, f.after);
        }
        EXPECT_EQ(describe(found), describe(expected)) << file;
    }
    EXPECT_GE(expected_flashes, 6);
}

}  // namespace
