#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::glimmerscan_bin;
using testing_support::run_command;
using testing_support::TempDir;

// A small phone screen (120 x 200 gray) that stands still, swipes sideways from page A to
// page B over frames 30-53 and stands still again. Frame 39 is the incoming page's blank
// white surface (level 255 everywhere but the status bar), frame 40 its white loading
// skeleton; every other frame uses levels below 250. A marker in the app bar moves one
// pixel per frame so that no two frames are identical.
constexpr int kCols = 120;
constexpr int kRows = 200;
constexpr int kFrames = 90;
constexpr int kSwipeFirst = 30;
constexpr int kSwipeFrames = 24;
constexpr int kBlank = 39;
constexpr int kSkeleton = 40;
constexpr int kContentTop = 27;
constexpr int kContentRows = 160;

struct Row {
    int title;
    int body;
};
const std::vector<Row> kPageA = {{60, 80}, {45, 90}, {70, 60}, {50, 85}, {65, 70}, {40, 95}, {55, 75}, {75, 65}};
const std::vector<Row> kPageB = {{50, 70}, {72, 88}, {42, 64}, {66, 92}, {58, 60}, {48, 84}, {70, 78}, {44, 66}};

cv::Mat draw_page(const std::vector<Row>& rows, bool skeleton) {
    cv::Mat page(kContentRows, kCols, CV_8UC1, cv::Scalar(skeleton ? 255 : 236));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const int top = static_cast<int>(r) * 20;
        const int avatar = skeleton ? 221 : 120 + 20 * static_cast<int>(r % 3);
        cv::rectangle(page, cv::Rect(4, top + 4, 12, 12), cv::Scalar(avatar), cv::FILLED);
        cv::rectangle(page, cv::Rect(22, top + 5, rows[r].title, 4), cv::Scalar(skeleton ? 232 : 60), cv::FILLED);
        cv::rectangle(page, cv::Rect(22, top + 12, rows[r].body, 3), cv::Scalar(skeleton ? 232 : 150), cv::FILLED);
    }
    return page;
}

cv::Mat draw_screen(int frame) {
    cv::Mat screen(kRows, kCols, CV_8UC1, cv::Scalar(255));
    screen.rowRange(0, 8).setTo(150);
    for (int d = 0; d < 4; ++d) {
        cv::rectangle(screen, cv::Rect(4 + 3 * d, 2, 2, 4), cv::Scalar(220), cv::FILLED);
    }
    if (frame == kBlank) {
        return screen;
    }
    cv::Mat content = screen.rowRange(kContentTop, kContentTop + kContentRows);
    if (frame == kSkeleton) {
        screen.rowRange(8, kContentTop).setTo(221);
        draw_page(kPageB, true).copyTo(content);
        return screen;
    }
    screen.rowRange(8, kContentTop).setTo(100);
    cv::rectangle(screen, cv::Rect(6, 14, 30, 6), cv::Scalar(235), cv::FILLED);
    cv::rectangle(screen, cv::Rect(95 + frame % 15, 16, 3, 3), cv::Scalar(235), cv::FILLED);
    const double t = std::clamp((frame - kSwipeFirst + 1) / double(kSwipeFrames), 0.0, 1.0);
    const int offset = static_cast<int>(std::lround(kCols * t * t * (3.0 - 2.0 * t)));
    const cv::Mat a = draw_page(kPageA, false);
    const cv::Mat b = draw_page(kPageB, false);
    if (offset < kCols) {
        a.colRange(offset, kCols).copyTo(content.colRange(0, kCols - offset));
    }
    if (offset > 0) {
        b.colRange(0, offset).copyTo(content.colRange(kCols - offset, kCols));
    }
    screen.rowRange(kContentTop + kContentRows, kRows).setTo(246);
    for (int i = 0; i < 4; ++i) {
        cv::rectangle(screen, cv::Rect(12 + 30 * i, 190, 6, 6), cv::Scalar(120), cv::FILLED);
    }
    return screen;
}

void write_swipe(const fs::path& dir) {
    fs::create_directories(dir);
    for (int f = 0; f < kFrames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", f);
        testing_support::write_image(dir / name, draw_screen(f));
    }
}

nlohmann::json analyse(const fs::path& frames, const fs::path& work, const std::string& config) {
    std::vector<std::string> argv = {glimmerscan_bin(), "--type", "dir", "--input", frames.string(),
                                     "--frame-interval-ms", "16", "--output",
                                     (work / "out.json").string()};
    if (!config.empty()) {
        testing_support::write_file(work / "step.json", config);
        argv.push_back("--config");
        argv.push_back((work / "step.json").string());
    }
    const auto result = run_command(argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return nlohmann::json::parse(testing_support::read_file(work / "out.json"));
}

}  // namespace

// Frame 39 is compared with its predecessor through the status bar alone and frame 40
// mostly through the same status bar, so the similarity falls sharply into frame 39 and
// rises sharply into frame 40: two sharp changes 16 ms apart. The middle frame 39 is
// almost all level 255; frame 40 holds level 255 on most of its pixels, frame 41 on none:
// a jump far above 0.1. The finding runs from the frame before the first change (38,
// 608 ms) to the frame after the second (40, 640 ms) and lies in the swipe's ANIMATOR
// scene, which the still frames' similarity near 1 and the swipe's below 0.95 open at 30.
TEST(EndToEndMotional, SwipeThroughAWhiteFrameNeedsASwipeStep) {
    TempDir work;
    write_swipe(work / "frames");
    const struct {
        std::string name;
        std::string config;
        bool reports;
    } cases[] = {
        {"normal swipe", R"({"step_name": "swipe", "operation_type": "normal_swipe"})", true},
        {"side swipe", R"({"step_name": "swipe", "action_type": "side_swipe"})", true},
        {"no configuration", "", false},
        {"other operation", R"({"operation_type": "click"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = analyse(work / "frames", work.path(), c.config);
        const auto& findings = doc.at("findings");
        if (!c.reports) {
            EXPECT_TRUE(findings.empty()) << findings.dump(2);
            continue;
        }
        ASSERT_EQ(findings.size(), 1u) << findings.dump(2);
        const auto& f = findings[0];
        EXPECT_EQ(f.at("flash_type"), "motional_swipe_pure");
        EXPECT_EQ(f.at("scene"), "ANIMATOR");
        EXPECT_EQ(f.at("start_frame"), 38);
        EXPECT_EQ(f.at("end_frame"), 40);
        EXPECT_EQ(f.at("start_time_ms"), 608);
        EXPECT_EQ(f.at("end_time_ms"), 640);
        EXPECT_EQ(f.at("path_start"), (work / "frames" / "frame_0038.png").string());
        EXPECT_EQ(f.at("path_end"), (work / "frames" / "frame_0040.png").string());
    }
}

// The bundled sample recording with its step file reports the swipe's white flash.
TEST(EndToEndMotional, BundledSampleReportsTheSwipeFlash) {
    TempDir work;
    const fs::path examples = testing_support::source_dir() / "examples";
    const auto result = run_command({glimmerscan_bin(), "--type", "video", "--input",
                                     (examples / "sample.mp4").string(), "--config",
                                     (examples / "sample_step.json").string(), "--output",
                                     (work / "out.json").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto doc = nlohmann::json::parse(testing_support::read_file(work / "out.json"));
    const auto& findings = doc.at("findings");
    const auto swipe = std::count_if(findings.begin(), findings.end(), [](const auto& f) {
        return f.at("flash_type") == "motional_swipe_pure" && f.at("scene") == "ANIMATOR";
    });
    EXPECT_GE(swipe, 1) << findings.dump(2);
}
