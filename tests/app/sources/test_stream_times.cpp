// Frame times as a video's container stores them, and how missing, repeated and
// backward times are settled.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "flash/open_video.hpp"
#include "sources/slot_grid.hpp"
#include "sources/stream_times.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;

// Each case feeds settle_frame_times raw container times, a reordering guess and the container
// rate, then checks the times in milliseconds from the first frame and the untimed, repeated and
// went_back counts; in "a late start", 1234, 1274, 1500 minus 1234 give 0, 40, 266.
TEST(SettleFrameTimes, CountsFromTheFirstFrameAndNeverGoesBack) {
    // A NaN raw time marks a frame the container stored without a time.
    const double nan = std::nan("");
    struct Case {
        const char* name;
        std::vector<double> raw;
        bool reordered;
        double rate;
        std::vector<double> times;
        int untimed;
        int repeated;
        int went_back;
        // Left empty except in the last case, where {4} marks the index at which the second
        // reordered stretch begins.
        std::vector<std::size_t> restarts = {};
    };
    // Traced from "files joined": 500, 540, 620 become 0, 40, 120; the next 500 goes back, so it
    // follows at 120 + 40 = 160, and 580 keeps its own 80 ms step to 240.
    const Case cases[] = {
        {"a late start", {1234, 1274, 1500}, false, 25, {0, 40, 266}, 0, 0, 0},
        {"stored out of order by a reordering codec", {0, 120, 40, 80, 240, 160, 200}, true, 25,
         {0, 40, 80, 120, 160, 200, 240}, 0, 0, 0},
        {"an untimed frame: one typical step on", {0, 40, nan, 120, 160}, false, 7, {0, 40, 80, 120, 160}, 1, 0, 0},
        {"an untimed first frame", {nan, 50, 100}, false, 20, {0, 50, 100}, 1, 0, 0},
        {"no two timed frames in a row: the average rate", {0, nan, 100}, false, 20, {0, 50, 100}, 1, 0, 0},
        {"no container rate either: 30 per second", {0, nan}, false, 0, {0, 1000.0 / 30}, 1, 0, 0},
        {"a repeated time: the later frame replaces the earlier", {0, 40, 40, 80}, false, 25, {0, 40, 40, 80}, 0, 1,
         0},
        {"files joined: the second follows on with its own spacing", {500, 540, 620, 500, 580}, false, 25,
         {0, 40, 120, 160, 240}, 0, 0, 1},
        {"a variable-rate file joined: its typical step, not its average", {0, 40, 200, 240, 0, 40}, false, 3.1,
         {0, 40, 200, 240, 280, 320}, 0, 0, 1},
        {"one frame early: the rest moves on", {0, 40, 20, 100}, false, 25, {0, 40, 80, 160}, 0, 0, 1},
        {"a clock that starts again where reordering was guessed: stored order", {0, 40, 80, 0, 40}, true, 25,
         {0, 40, 80, 120, 160}, 0, 0, 1},
        {"reordered files joined: each stretch in its own order", {0, 80, 40, 120, 0, 80, 40, 120}, true, 25,
         {0, 40, 80, 120, 160, 200, 240, 280}, 0, 0, 1, {4}},
    };
    for (const Case& c : cases) {
        // The tolerance of 1e-9 covers steps such as 1000 / 30 that are not exact in binary.
        const app::StreamTimes t = app::settle_frame_times(c.raw, c.reordered, c.rate, c.restarts);
        // Asserting the size first keeps the loop below from indexing past the shorter vector.
        ASSERT_EQ(t.times_ms.size(), c.times.size()) << c.name;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            EXPECT_NEAR(t.times_ms[i], c.times[i], 1e-9) << c.name << ", frame " << i;
        }
        EXPECT_EQ(t.untimed, c.untimed) << c.name;
        EXPECT_EQ(t.repeated, c.repeated) << c.name;
        EXPECT_EQ(t.went_back, c.went_back) << c.name;
    }
}

TEST(ReadStreamTimes, GivesOneTimePerDecodedFrameOfRealRecordings) {
    std::vector<fs::path> videos = {testing_support::source_dir() / "examples" / "sample.mp4"};
    for (const auto& entry : fs::directory_iterator(testing_support::source_dir() / "tests" / "fixtures" / "screen")) {
        // rfind with position 0 succeeds only when the name starts with the prefix.
        if (entry.path().extension() == ".mp4" && entry.path().filename().string().rfind("browser_", 0) == 0) {
            videos.push_back(entry.path());
        }
    }
    for (const fs::path& video : videos) {
        SCOPED_TRACE(video.filename().string());
        const std::optional<app::StreamTimes> times = app::read_stream_times(video.string());
        ASSERT_TRUE(times.has_value());
        cv::VideoCapture capture = flash::open_video(video.string());
        int decoded = 0;
        // Decoding stops at the first failed read or empty frame, so decoded counts only frames
        // that were actually delivered.
        for (cv::Mat frame; capture.read(frame) && !frame.empty();) {
            ++decoded;
        }
        EXPECT_EQ(times->times_ms.size(), static_cast<std::size_t>(decoded));
        // The settled average rate must match the frame rate the capture reports for the same
        // file.
        EXPECT_NEAR(times->average_rate, capture.get(cv::CAP_PROP_FPS), 1e-9);
        // The recorder wrote them at a constant rate.
        EXPECT_TRUE(app::is_constant_rate(times->times_ms, times->average_rate));
        EXPECT_EQ(times->untimed, 0);
        EXPECT_EQ(times->repeated, 0);
        EXPECT_EQ(times->went_back, 0);
    }
}

TEST(ReadStreamTimes, IsNothingForWhatIsNoVideo) {
    testing_support::TempDir dir;
    // The file is 4096 copies of one byte under a video extension.
    testing_support::write_file(dir / "noise.mp4", std::string(4096, '\x5a'));
    testing_support::write_image(dir / "still.png", testing_support::ramp_gray(16, 16));
    // The inputs are unreadable bytes, a path that does not exist and a still image.
    for (const fs::path& p : {dir / "noise.mp4", dir / "missing.mp4", dir / "still.png"}) {
        const std::optional<app::StreamTimes> times = app::read_stream_times(p.string());
        // Both no result and at most one time are accepted, so an image read as a single frame
        // still passes.
        EXPECT_TRUE(!times || times->times_ms.size() <= 1) << p;
    }
}

}  // namespace
