#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "metrics/content_motion.hpp"

namespace {

using flash::ContentMotion;
using flash::StripMotion;

// A phone screen of 360 x 640 reduces by 2, to 180 x 320: 15 x 26 cells of 12 pixels.
constexpr int kWidth = 360;
constexpr int kHeight = 640;

// A long page of photos and lines of text on a light background, taller and wider than
// the screen so that any part of it can be shown; edges on even pixels, so that a shift by
// an even number of pixels is a whole shift of the reduced frame.
cv::Mat page(int rows, int cols, uint64_t seed) {
    cv::Mat out(rows, cols, CV_8UC1, cv::Scalar(236));
    cv::RNG rng(seed);
    for (int y = 8; y + 120 < rows; y += 150) {
        // A photo: blocks of different levels.
        for (int by = 0; by < 80; by += 16) {
            for (int bx = 20; bx < cols - 20; bx += 20) {
                out(cv::Rect(bx, y + by, 20, 16)).setTo(rng.uniform(20, 200));
            }
        }
        // Two lines of words under it.
        for (int line = 0; line < 2; ++line) {
            for (int x = 20; x + 40 < cols;) {
                const int w = 2 * rng.uniform(4, 20);
                out(cv::Rect(x, y + 92 + 14 * line, w, 8)).setTo(40);
                x += w + 10;
            }
        }
    }
    return out;
}

// The screen showing `content` from row `top` and column `left`.
cv::Mat view(const cv::Mat& content, int top, int left = 0) {
    return content(cv::Rect(left, top, kWidth, kHeight)).clone();
}

struct MotionCase {
    std::string name;
    cv::Mat prev;
    cv::Mat cur;
    // Per strip of the reduced frame, the motion expected (strips not listed: not checked).
    std::vector<std::pair<int, StripMotion>> expected;
};

// A screen: a page scrolled to `top` between a fixed top bar (rows 0 … 55) and a fixed
// bottom bar (rows 584 … 639).
cv::Mat banded(const cv::Mat& content, int top) {
    cv::Mat screen = view(content, top);
    screen.rowRange(0, 56).setTo(30);
    cv::putText(screen, "Feed", {20, 40}, cv::FONT_HERSHEY_SIMPLEX, 1.0, cv::Scalar(250), 2);
    screen.rowRange(584, 640).setTo(70);
    cv::putText(screen, "Home  Search", {20, 620}, cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(250), 2);
    return screen;
}

// A still page with a carousel band (rows 140 … 339) showing a wide strip of slides from
// column `left`.
cv::Mat carousel(const cv::Mat& still, const cv::Mat& slides, int left) {
    cv::Mat screen = still.clone();
    slides(cv::Rect(left, 0, kWidth, 200)).copyTo(screen.rowRange(140, 340));
    return screen;
}

// Whether strip `s` of the screen (24 rows of it) is all one level.
bool plain(const cv::Mat& screen, int s) {
    double low = 0;
    double high = 0;
    cv::minMaxLoc(screen.rowRange(s * 24, std::min(s * 24 + 24, screen.rows)), &low, &high);
    return low == high;
}

std::vector<std::pair<int, StripMotion>> strips(int first, int last, StripMotion m) {
    std::vector<std::pair<int, StripMotion>> out;
    for (int s = first; s <= last; ++s) {
        out.emplace_back(s, m);
    }
    return out;
}

std::vector<MotionCase> motion_cases() {
    const cv::Mat content = page(3000, kWidth, 7);
    const cv::Mat slides = page(200, 4 * kWidth, 11);
    const cv::Mat still = view(page(kHeight, kWidth, 3), 0);
    std::vector<MotionCase> cases;
    cases.push_back({"none", view(content, 400), view(content, 400), {}});
    // The page moves up 16 pixels: 8 reduced pixels, the content at y came from y + 8.
    cases.push_back({"vertical", view(content, 400), view(content, 416), strips(0, 25, {0, -8})});
    cases.push_back({"vertical down", view(content, 416), view(content, 400), strips(0, 25, {0, 8})});
    // Only the band between the bars moves, 14 pixels; the bars stay (strips 2 and 24 hold
    // both).
    {
        std::vector<std::pair<int, StripMotion>> expected = strips(0, 1, {0, 0});
        for (const auto& s : strips(3, 23, {0, -7})) {
            expected.push_back(s);
        }
        expected.emplace_back(25, StripMotion{0, 0});
        cases.push_back({"banded", banded(content, 600), banded(content, 614), expected});
    }
    // A carousel (reduced rows 70 … 169) slides 24 pixels to the left on a still page
    // (strips 5 and 14 hold both; 11 to 13 show the slides' plain background, which
    // looks the same however it moves).
    {
        std::vector<std::pair<int, StripMotion>> expected = strips(0, 4, {0, 0});
        for (const auto& s : strips(6, 10, {-12, 0})) {
            expected.push_back(s);
        }
        for (const auto& s : strips(15, 25, {0, 0})) {
            expected.push_back(s);
        }
        cases.push_back({"sideways", carousel(still, slides, 300), carousel(still, slides, 324), expected});
    }
    // A fling slowing down: 88, 60, 36, 18 and 6 pixels a frame.
    int top = 200;
    for (const int step : {88, 60, 36, 18, 6}) {
        cases.push_back({"slowing by " + std::to_string(step), view(content, top), view(content, top + step),
                         strips(0, 25, {0, static_cast<int16_t>(-step / 2)})});
        top += step;
    }
    return cases;
}

// Each strip moves as the content does, and the motion explains the whole picture: no cell
// is left with a change above encoder noise.
TEST(ContentMotion, EstimatesHowTheContentMovedWholeOrInBands) {
    for (const MotionCase& c : motion_cases()) {
        SCOPED_TRACE(c.name);
        const ContentMotion m = flash::measure_pair_motion(c.prev, c.cur, 20);
        ASSERT_TRUE(m.grid.valid());
        EXPECT_EQ(m.grid.factor, 2);
        EXPECT_EQ(m.grid.columns, 15);
        EXPECT_EQ(m.grid.rows, 26);
        for (const auto& [strip, expected] : c.expected) {
            // Plain background looks the same however it moves: it may stand still.
            if (plain(c.cur, strip) && !m.strip(strip).moves()) {
                continue;
            }
            EXPECT_EQ(m.strip(strip).dx, expected.dx) << "strip " << strip;
            EXPECT_EQ(m.strip(strip).dy, expected.dy) << "strip " << strip;
        }
        EXPECT_EQ(m.moves(), c.name != "none");
        EXPECT_TRUE(m.changes.empty()) << m.changes.size() << " cells changed, the first " << m.changes[0].cell;
        EXPECT_LT(m.largest, 20);
    }
}

// A photo drawn blank white for a frame while the page scrolls: the cells of the photo,
// and only those, keep a large positive change; the scroll is still measured from the
// rest of the page, and the frame after gives the change back.
TEST(ContentMotion, LeavesAFlashInsideMovingContentAsUnexplainedChange) {
    const cv::Mat content = page(3000, kWidth, 7);
    const cv::Mat before = view(content, 400);
    cv::Mat blank = view(content, 412);
    // The photo at page row 608 is at screen row 196 here: cells 8 … 13 of the reduced frame.
    const cv::Rect photo(20, 196, 320, 80);
    blank(photo).setTo(255);
    const ContentMotion m = flash::measure_pair_motion(before, blank, 20);
    EXPECT_EQ(m.strip(2).dy, -6);
    EXPECT_EQ(m.strip(22).dy, -6);
    ASSERT_FALSE(m.changes.empty());
    for (const flash::UnexplainedChange& c : m.changes) {
        const int row = c.cell / m.grid.columns;
        const int column = c.cell % m.grid.columns;
        const cv::Rect cell(column * 24, row * 24, 24, 24);
        EXPECT_GT((cell & photo).area(), 0) << "row " << row << " column " << column;
        if ((cell & photo).area() == cell.area()) {
            EXPECT_GT(c.change, 40);
        }
    }
    EXPECT_GT(m.largest, 100);
    const ContentMotion back = flash::measure_pair_motion(blank, view(content, 424), 20);
    ASSERT_FALSE(back.changes.empty());
    int lowest = 0;
    for (const flash::UnexplainedChange& c : back.changes) {
        lowest = std::min(lowest, int{c.change});
    }
    EXPECT_LT(lowest, -100);
}

// What cannot be compared measures nothing; the same picture twice measures no motion and
// no change on the frame's grid.
TEST(ContentMotion, EmptyFramesDifferentSizesAndTheSamePicture) {
    const cv::Mat screen = view(page(kHeight, kWidth, 5), 0);
    EXPECT_FALSE(flash::measure_pair_motion(cv::Mat(), screen, 20).grid.valid());
    EXPECT_FALSE(flash::measure_pair_motion(screen, screen(cv::Rect(0, 0, 200, 300)).clone(), 20).grid.valid());
    EXPECT_FALSE(flash::measure_pair_motion(cv::Mat(8, 8, CV_8UC1), cv::Mat(8, 8, CV_8UC1), 20).grid.valid());
    const ContentMotion same = flash::measure_pair_motion(screen, screen, 20);
    EXPECT_TRUE(same.grid.valid());
    EXPECT_FALSE(same.moves());
    EXPECT_TRUE(same.changes.empty());
    EXPECT_EQ(same.largest, 0);
    EXPECT_EQ(flash::measure_pair_motion(screen, screen.clone(), 20), same);
}

// The reduced size follows the frame's width: about 180 reduced pixels across.
TEST(ContentMotion, GridOfCommonScreens) {
    struct Size {
        int cols;
        int rows;
        int factor;
        int columns;
        int strips;
    };
    for (const Size s : {Size{360, 640, 2, 15, 26}, Size{720, 1280, 4, 15, 26}, Size{1080, 2400, 6, 15, 33},
                         Size{100, 200, 1, 8, 16}}) {
        const flash::MotionGrid g = flash::motion_grid(s.cols, s.rows);
        EXPECT_EQ(g.factor, s.factor) << s.cols;
        EXPECT_EQ(g.columns, s.columns) << s.cols;
        EXPECT_EQ(g.rows, s.strips) << s.cols;
    }
}

}  // namespace
