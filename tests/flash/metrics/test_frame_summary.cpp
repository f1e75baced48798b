#include <cmath>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "metrics/frame_summary.hpp"

namespace {

using flash::FrameSummary;

constexpr int kCells = FrameSummary::kCells;

cv::Mat noise(int rows, int cols, uint64_t seed) {
    cv::Mat m(rows, cols, CV_8UC1);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// Pixel range of cell `i` along an axis, as the grid lays it out when every cell holds
// at least one pixel.
cv::Range cell_range(int i, int cells, int length) {
    return {i * length / cells, (i + 1) * length / cells};
}

TEST(FrameSummary, EmptyFrameIsAbsentAndNeverComparable) {
    const FrameSummary absent = flash::summarize_frame(cv::Mat());
    EXPECT_FALSE(absent.present);
    const FrameSummary white = flash::summarize_frame(cv::Mat(48, 24, CV_8UC1, cv::Scalar(255)));
    EXPECT_FALSE(flash::comparable(absent, white));
    EXPECT_FALSE(flash::comparable(absent, absent));
    EXPECT_EQ(flash::departed_share(absent, white, 1.0), 0.0);
    EXPECT_EQ(flash::uniform_share(absent, 10), 0.0);
    EXPECT_EQ(flash::content_share(white, absent, 0), 0.0);
}

TEST(FrameSummary, OtherImageTypesAreRefused) {
    EXPECT_THROW(flash::summarize_frame(cv::Mat(48, 24, CV_8UC3, cv::Scalar::all(9))), cv::Exception);
    EXPECT_THROW(flash::summarize_frame(cv::Mat(48, 24, CV_32FC1, cv::Scalar(1))), cv::Exception);
}

// Every cell against a plain reference computed per cell ROI by OpenCV, on a size that
// does not divide evenly into the grid and on a view into a larger image (row stride
// differs from the width).
TEST(FrameSummary, CellsMatchPerCellMeanAndDeviation) {
    const cv::Mat big = noise(700, 500, 7);
    const cv::Mat cases[] = {noise(2400 / 7, 1080 / 7, 3), big(cv::Rect(13, 29, 301, 613))};
    for (const cv::Mat& gray : cases) {
        const FrameSummary s = flash::summarize_frame(gray);
        ASSERT_TRUE(s.present);
        EXPECT_EQ(s.width, gray.cols);
        EXPECT_EQ(s.height, gray.rows);
        for (int r = 0; r < FrameSummary::kRows; ++r) {
            for (int c = 0; c < FrameSummary::kColumns; ++c) {
                const cv::Mat cell = gray(cell_range(r, FrameSummary::kRows, gray.rows),
                                          cell_range(c, FrameSummary::kColumns, gray.cols));
                cv::Scalar mean;
                cv::Scalar dev;
                cv::meanStdDev(cell, mean, dev);
                const size_t i = static_cast<size_t>(r * FrameSummary::kColumns + c);
                EXPECT_EQ(s.mean[i], static_cast<int>(std::floor(mean[0] + 0.5))) << r << "," << c;
                EXPECT_NEAR(s.spread[i], std::floor(dev[0]), 1.0) << r << "," << c;
            }
        }
    }
}

TEST(FrameSummary, RoundsMeansHalfUpAndSpreadsDown) {
    // Each cell a 0/255 checkerboard: mean 127.5, standard deviation 127.5.
    cv::Mat board(48, 24, CV_8UC1);
    for (int y = 0; y < board.rows; ++y) {
        for (int x = 0; x < board.cols; ++x) {
            board.at<uint8_t>(y, x) = ((x + y) % 2 == 0) ? 0 : 255;
        }
    }
    const FrameSummary s = flash::summarize_frame(board);
    for (size_t i = 0; i < kCells; ++i) {
        ASSERT_EQ(s.mean[i], 128);
        ASSERT_EQ(s.spread[i], 127);
    }
}

TEST(FrameSummary, FrameSmallerThanGridRepeatsItsPixels) {
    const FrameSummary one = flash::summarize_frame(cv::Mat(1, 1, CV_8UC1, cv::Scalar(77)));
    ASSERT_TRUE(one.present);
    for (size_t i = 0; i < kCells; ++i) {
        ASSERT_EQ(one.mean[i], 77);
        ASSERT_EQ(one.spread[i], 0);
    }
    // Two columns: the left half of the grid sees the left pixel, the right half the right.
    cv::Mat two(3, 2, CV_8UC1, cv::Scalar(10));
    two.col(1).setTo(200);
    const FrameSummary s = flash::summarize_frame(two);
    for (int c = 0; c < FrameSummary::kColumns; ++c) {
        EXPECT_EQ(s.mean[static_cast<size_t>(c)], c < FrameSummary::kColumns / 2 ? 10 : 200) << c;
    }
}

TEST(FrameSummary, SameFrameGivesSameSummaryBitForBit) {
    const cv::Mat gray = noise(2400, 1080, 11);
    const FrameSummary a = flash::summarize_frame(gray);
    const FrameSummary b = flash::summarize_frame(gray.clone());
    EXPECT_EQ(a.mean, b.mean);
    EXPECT_EQ(a.spread, b.spread);
}

TEST(FrameSummary, DepartedShareCountsCellsThatMoveFarEnough) {
    cv::Mat dark(240, 120, CV_8UC1, cv::Scalar(20));
    cv::Mat lit = dark.clone();
    lit.rowRange(0, 60).setTo(68);    // a quarter of the rows moves by exactly 48
    lit.rowRange(60, 120).setTo(67);  // another quarter by 47
    const FrameSummary a = flash::summarize_frame(dark);
    const FrameSummary b = flash::summarize_frame(lit);
    EXPECT_DOUBLE_EQ(flash::departed_share(a, b, 48.0), 0.25);
    EXPECT_DOUBLE_EQ(flash::departed_share(b, a, 48.0), 0.25);
    EXPECT_DOUBLE_EQ(flash::departed_share(a, b, 47.0), 0.5);
    EXPECT_DOUBLE_EQ(flash::departed_share(a, a, 0.0), 1.0);
    // Another frame size is not comparable, whatever its content.
    const FrameSummary other = flash::summarize_frame(cv::Mat(240, 121, CV_8UC1, cv::Scalar(255)));
    EXPECT_EQ(flash::departed_share(a, other, 1.0), 0.0);
}

TEST(FrameSummary, UniformShareFindsTheLargestNearlyOneColourPart) {
    struct Case {
        const char* name;
        cv::Mat frame;
        int tolerance;
        double share;
    };
    cv::Mat status_bar(240, 120, CV_8UC1, cv::Scalar(250));
    noise(20, 120, 1).copyTo(status_bar.rowRange(0, 20));  // two rows of cells textured
    cv::Mat two_tones(240, 120, CV_8UC1, cv::Scalar(100));
    two_tones.rowRange(0, 150).setTo(121);  // 15 rows of cells at 121, 9 at 100
    cv::Mat gradient(240, 120, CV_8UC1);
    for (int y = 0; y < gradient.rows; ++y) {
        gradient.row(y).setTo(200 + y / 24);  // 200 … 209 from top to bottom
    }
    const Case cases[] = {
        {"flat", cv::Mat(240, 120, CV_8UC1, cv::Scalar(3)), 0, 1.0},
        {"noise", noise(240, 120, 5), 10, 0.0},
        {"status bar", status_bar, 10, 22.0 / 24.0},
        {"two tones apart by 21", two_tones, 10, 15.0 / 24.0},
        {"two tones within one window", two_tones, 11, 1.0},
        {"gentle gradient", gradient, 5, 1.0},
        {"gentle gradient, narrow window", gradient, 2, 12.0 / 24.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(flash::uniform_share(flash::summarize_frame(c.frame), c.tolerance), c.share)
            << c.name;
    }
}

TEST(FrameSummary, ContentShareIgnoresWhatTheBlankKeeps) {
    const cv::Mat bar = noise(20, 120, 2);
    cv::Mat blank(240, 120, CV_8UC1, cv::Scalar(255));
    bar.copyTo(blank.rowRange(0, 20));
    cv::Mat page = blank.clone();
    noise(120, 120, 3).copyTo(page.rowRange(120, 240));  // content in the lower half
    const FrameSummary b = flash::summarize_frame(blank);
    const FrameSummary p = flash::summarize_frame(page);
    EXPECT_DOUBLE_EQ(flash::content_share(p, b, 10), 0.5);
    EXPECT_DOUBLE_EQ(flash::content_share(b, b, 0), 0.0);
    // A flat page 15 levels darker, without the bar: its level counts only beyond the
    // tolerance, the missing bar always.
    const FrameSummary gray = flash::summarize_frame(cv::Mat(240, 120, CV_8UC1, cv::Scalar(240)));
    EXPECT_DOUBLE_EQ(flash::content_share(gray, b, 14), 1.0);
    EXPECT_DOUBLE_EQ(flash::content_share(gray, b, 15), 2.0 / 24.0);
}

}  // namespace
