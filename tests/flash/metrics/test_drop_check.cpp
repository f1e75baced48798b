#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "metrics/drop_check.hpp"

namespace {

TEST(DropCheck, OnlyAFallOfMoreThanHalfIsLarge) {
    EXPECT_TRUE(flash::is_large_drop(1.0f, 0.4f));
    EXPECT_FALSE(flash::is_large_drop(1.0f, 0.5f));
    EXPECT_FALSE(flash::is_large_drop(0.2f, 0.9f));
}

// The status bar rows stay out of the correlation; frames it would leave empty, or of
// different sizes, give nothing.
TEST(DropCheck, CorrelatesOnlyBelowTheStatusBarOfSameSizedFrames) {
    const int rows = flash::kStatusBarRows + 40;
    cv::Mat a(rows, 64, CV_8U, cv::Scalar(0));
    cv::Mat b = a.clone();
    b.rowRange(0, flash::kStatusBarRows).setTo(255);  // only the status bar differs
    int calls = 0;
    const flash::PhaseCorrelation seen = [&calls](const cv::Mat& x, const cv::Mat& y) {
        ++calls;
        EXPECT_EQ(x.rows, 40);
        EXPECT_EQ(cv::norm(x, y, cv::NORM_INF), 0.0);
        return flash::PhaseShift{};
    };
    EXPECT_TRUE(flash::drop_phase_shift(a, b, seen).has_value());
    EXPECT_EQ(calls, 1);

    const cv::Mat bar_only(flash::kStatusBarRows, 64, CV_8U, cv::Scalar(0));
    const cv::Mat narrower(rows, 32, CV_8U, cv::Scalar(0));
    EXPECT_FALSE(flash::drop_phase_shift(bar_only, bar_only, seen).has_value());
    EXPECT_FALSE(flash::drop_phase_shift(a, narrower, seen).has_value());
    EXPECT_EQ(calls, 1);
}

// The drop between frames later - 1 and later can only be checked in a window (ten frames
// starting at later - 9 … later - 1) that has two neighbouring frames at most 17 ms apart.
TEST(DropCheck, IsReachableOnlyNearCloseFrames) {
    // 40 frames 33 ms apart, with one gap of 17 ms between frames 20 and 21: the windows
    // that contain it start at 12 … 20 and hold the pairs ending at 13 … 29.
    std::vector<int64_t> t(40);
    for (std::size_t k = 0; k < t.size(); ++k) {
        t[k] = 1000 + 33 * static_cast<int64_t>(k) - (k > 20 ? 16 : 0);
    }
    const auto time_at = [&t](int32_t i) { return t.at(static_cast<std::size_t>(i)); };
    struct Case {
        int32_t later;
        int32_t count;
        bool reachable;
    };
    const Case cases[] = {
        {12, 40, false}, {13, 40, true}, {21, 40, true}, {29, 40, true}, {30, 40, false},
        {1, 40, false},  {39, 40, false},
        // Fewer frames: a window cannot reach beyond the last frame.
        {13, 21, false}, {13, 22, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flash::drop_check_reachable(c.later, time_at, c.count), c.reachable)
            << "later " << c.later << " of " << c.count;
    }
    // Frames 16 or 17 ms apart everywhere (60 fps): every drop can be checked.
    const auto sixty = [](int32_t i) { return static_cast<int64_t>(i) * 1000 / 60; };
    for (const int32_t later : {1, 2, 50, 1000}) {
        EXPECT_TRUE(flash::drop_check_reachable(later, sixty, -1)) << later;
    }
}

}  // namespace
