/*
 * Draws a 90-frame gray swipe recording and writes it as numbered PNGs. draw_screen chooses each
 * frame's content by its number: frame 39 blank white, frame 40 a white skeleton of page B, and
 * every other frame an app bar with a moving marker, page A sliding out while page B slides in
 * between frames 30 and 53, and a footer.
 */
#include "swipe_recording.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "test_support.hpp"

namespace testing_support {

namespace {

constexpr int kCols = 120;
constexpr int kRows = 200;
constexpr int kSwipeFirst = 30;
constexpr int kSwipeLength = 24;
// The skeleton frame is 40, the frame right after the blank one.
constexpr int kSkeleton = kSwipeBlankFrame + 1;
constexpr int kContentTop = 27;
// The content holds eight rows of 20 pixels each, 160 in all, starting at screen row 27.
constexpr int kContentRows = 160;

struct Row {
    int title;
    int body;
};
const std::vector<Row> kPageA = {{60, 80}, {45, 90}, {70, 60}, {50, 85}, {65, 70}, {40, 95}, {55, 75}, {75, 65}};
const std::vector<Row> kPageB = {{50, 70}, {72, 88}, {42, 64}, {66, 92}, {58, 60}, {48, 84}, {70, 78}, {44, 66}};

cv::Mat draw_page(const std::vector<Row>& rows, bool skeleton) {
    // Outside the skeleton, all levels stay below 250: the background is 236, the bars 60 and 150
    // and the avatars 120, 140 or 160. The widest bars end at columns 97 and 117, inside the 120
    // columns.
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
    // Only the status bar rows 0 to 7 are drawn: level 150 with four dots at 220. Everything else
    // stays 255.
    if (frame == kSwipeBlankFrame) {
        return screen;
    }
    cv::Mat content = screen.rowRange(kContentTop, kContentTop + kContentRows);
    // This returns before the footer is drawn, so the skeleton's bottom rows stay at 255.
    if (frame == kSkeleton) {
        screen.rowRange(8, kContentTop).setTo(221);
        draw_page(kPageB, true).copyTo(content);
        return screen;
    }
    screen.rowRange(8, kContentTop).setTo(100);
    cv::rectangle(screen, cv::Rect(6, 14, 30, 6), cv::Scalar(235), cv::FILLED);
    // The marker's column is 95 + frame % 15, so it steps one pixel per frame and wraps every 15
    // frames.
    cv::rectangle(screen, cv::Rect(95 + frame % 15, 16, 3, 3), cv::Scalar(235), cv::FILLED);
    // Frames up to 29 give t = 0 and frames from 53 on give t = 1. For frame 41, t = 12 / 24 =
    // 0.5.
    const double t = std::clamp((frame - kSwipeFirst + 1) / double(kSwipeLength), 0.0, 1.0);
    // The smoothstep curve eases the slide in and out. For t = 0.5, 0.25 x 2 = 0.5, so the offset
    // is 60 columns.
    const int offset = static_cast<int>(std::lround(kCols * t * t * (3.0 - 2.0 * t)));
    const cv::Mat a = draw_page(kPageA, false);
    const cv::Mat b = draw_page(kPageB, false);
    // Page A's columns from offset onward move to the left edge, and page B's first offset columns
    // fill the right. An offset of 0 shows only A and 120 shows only B.
    if (offset < kCols) {
        a.colRange(offset, kCols).copyTo(content.colRange(0, kCols - offset));
    }
    if (offset > 0) {
        b.colRange(0, offset).copyTo(content.colRange(kCols - offset, kCols));
    }
    // The footer covers rows 187 to 199 at level 246, with four dots at row 190.
    screen.rowRange(kContentTop + kContentRows, kRows).setTo(246);
    for (int i = 0; i < 4; ++i) {
        cv::rectangle(screen, cv::Rect(12 + 30 * i, 190, 6, 6), cv::Scalar(120), cv::FILLED);
    }
    return screen;
}

}  // namespace

void write_swipe_recording(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    for (int f = 0; f < kSwipeRecordingFrames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", f);
        write_image(dir / name, draw_screen(f));
    }
}

}  // namespace testing_support
