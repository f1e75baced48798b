// The recordings of flashes inside moving content (tests/fixtures/screen, "moving" in its
// manifest): a scrolling feed whose photo is blank for a frame, a fling under a top bar
// that turns black, a carousel whose incoming slide is blank mid-slide, and flash-free
// controls (fades, a shading header, a video, a spinner, a normal slide, pull to refresh,
// overscroll). These tests hold the files to their labels, as OpenCV decodes them, so that
// the tests of a detector of such flashes can trust the frames and rectangles they read.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgproc.hpp>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path screen_fixtures() { return testing_support::source_dir() / "tests" / "fixtures" / "screen"; }

const json& moving() {
    static const json manifest =
        json::parse(testing_support::read_file(screen_fixtures() / "manifest.json"));
    return manifest.at("moving");
}

// Every frame of the file, gray, in decode order.
std::vector<cv::Mat> decode(const fs::path& video) {
    cv::VideoCapture capture(video.string());
    EXPECT_TRUE(capture.isOpened()) << video;
    std::vector<cv::Mat> frames;
    cv::Mat frame;
    while (capture.read(frame)) {
        cv::Mat gray;
        cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
        frames.push_back(gray);
    }
    return frames;
}

// Mean absolute gray difference of two frames inside the rectangle.
double difference(const cv::Mat& a, const cv::Mat& b, const cv::Rect& r) {
    cv::Mat d;
    cv::absdiff(a(r), b(r), d);
    return cv::mean(d)[0];
}

cv::Rect rect_of(const json& flash) {
    const auto r = flash.at("rect").get<std::vector<int>>();
    return r.size() == 4 ? cv::Rect(r[0], r[1], r[2], r[3]) : cv::Rect();
}

// A still screen changes by a gray level or two from frame to frame (a little more after a
// key frame); a flash changes its rectangle by tens of levels.
constexpr double kAboveEncoderNoise = 12.0;

// Each file decodes to the frames, size and rate of its entry; its labels lie inside it
// (the ranges inside the frames, the rectangles inside the screen, the times those of the
// frames), and every moving_*.mp4 beside the manifest has an entry.
TEST(EndToEndMovingRecordings, FilesDecodeToTheirEntries) {
    ASSERT_FALSE(moving().empty());
    std::set<std::string> listed;
    for (const auto& entry : moving()) {
        const std::string file = entry.at("file");
        SCOPED_TRACE(file);
        listed.insert(file);
        cv::VideoCapture capture((screen_fixtures() / file).string());
        ASSERT_TRUE(capture.isOpened());
        EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_WIDTH), entry.at("width").get<double>());
        EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_HEIGHT), entry.at("height").get<double>());
        EXPECT_NEAR(capture.get(cv::CAP_PROP_FPS), entry.at("fps").get<double>(), 0.01);
        const std::size_t frames = decode(screen_fixtures() / file).size();
        EXPECT_EQ(frames, entry.at("frames").get<std::size_t>());

        const cv::Rect screen(0, 0, entry.at("width"), entry.at("height"));
        const double fps = entry.at("fps");
        for (const auto& flash : entry.at("flashes")) {
            const auto range = flash.at("range").get<std::vector<int>>();
            ASSERT_EQ(range.size(), 2u);
            EXPECT_LT(0, range[0]) << "a flash needs a frame before it";
            EXPECT_LT(range[0], range[1]);
            EXPECT_LT(static_cast<std::size_t>(range[1]), frames) << "a flash needs a frame after it";
            const cv::Rect r = rect_of(flash);
            EXPECT_FALSE(r.empty());
            EXPECT_EQ(r & screen, r) << "rectangle outside the screen";
            EXPECT_NEAR(flash.at("start_ms").get<double>(), range[0] * 1000.0 / fps, 0.5);
            EXPECT_NEAR(flash.at("end_ms").get<double>(), range[1] * 1000.0 / fps, 0.5);
            EXPECT_FALSE(flash.at("kind").get<std::string>().empty());
        }
    }
    for (const auto& item : fs::directory_iterator(screen_fixtures())) {
        const std::string name = item.path().filename().string();
        if (name.rfind("moving_", 0) == 0 && item.path().extension() == ".mp4") {
            EXPECT_EQ(listed.count(name), 1u) << name << " has no entry under \"moving\"";
        }
    }
}

// Inside its rectangle, every frame of a flash differs from the frame before the flash and
// from the frame after it by more than encoder noise, and its mean gray level jumps away
// from theirs by more than their levels differ from each other: the flash is there, on the
// labelled frames, and what was there comes back. The content moves under the rectangle
// (a photo scrolls 24 pixels a frame in the fast feed), so the pixel differences of the
// frames around the flash are large too; the level of a moving photo changes slowly. The
// frames just outside the range are no flash frames: their level is close to that of their
// other neighbour, so the range is not too short.
TEST(EndToEndMovingRecordings, LabelledFlashesStandOutOfTheirNeighbours) {
    int flashes = 0;
    for (const auto& entry : moving()) {
        if (entry.at("flashes").empty()) {
            continue;
        }
        const std::string file = entry.at("file");
        const std::vector<cv::Mat> frames = decode(screen_fixtures() / file);
        ASSERT_EQ(frames.size(), entry.at("frames").get<std::size_t>()) << file;
        for (const auto& flash : entry.at("flashes")) {
            const auto range = flash.at("range").get<std::vector<int>>();
            const cv::Rect r = rect_of(flash);
            SCOPED_TRACE(file + " flash [" + std::to_string(range[0]) + ", " + std::to_string(range[1]) + ")");
            ASSERT_GE(range[0], 2);
            ASSERT_LT(range[1] + 1, static_cast<int>(frames.size()));
            const auto level = [&](int i) { return cv::mean(frames[i](r))[0]; };
            const int before = range[0] - 1, after = range[1];
            const double drift = std::abs(level(before) - level(after));
            for (int i = range[0]; i < range[1]; ++i) {
                SCOPED_TRACE("frame " + std::to_string(i));
                EXPECT_GT(difference(frames[i], frames[before], r), kAboveEncoderNoise);
                EXPECT_GT(difference(frames[i], frames[after], r), kAboveEncoderNoise);
                const double jump = std::min(std::abs(level(i) - level(before)), std::abs(level(i) - level(after)));
                EXPECT_GT(jump, kAboveEncoderNoise);
                EXPECT_GT(jump, 2.0 * drift) << "the levels before and after differ by " << drift;
                EXPECT_LT(std::abs(level(before) - level(before - 1)), jump)
                    << "the frame before the range looks like a flash frame";
                EXPECT_LT(std::abs(level(after) - level(after + 1)), jump)
                    << "the frame after the range looks like a flash frame";
            }
            ++flashes;
        }
    }
    EXPECT_GT(flashes, 0) << "no labelled flash under \"moving\"";
}

// The flash-free controls say so: no flash in their entries, and only they are controls.
TEST(EndToEndMovingRecordings, ControlsHaveNoFlashes) {
    bool any_control = false;
    for (const auto& entry : moving()) {
        const std::string file = entry.at("file");
        const bool control = file.rfind("moving_control_", 0) == 0;
        any_control |= control;
        EXPECT_EQ(entry.at("flashes").empty(), control) << file;
    }
    EXPECT_TRUE(any_control) << "no flash-free control under \"moving\"";
}

}  // namespace
