// Work the later stages skip or reuse: region mode ruled out by the frame sizes, and the
// recent gray frames and phase correlation kept during one analysis.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "metrics/flash_math.hpp"
#include "frames/frame_shapes.hpp"
#include "frames/gray_cache.hpp"
#include "frames/recent_results.hpp"
#include "detectors/stable/region_reach.hpp"
#include "frame_fixtures.hpp"
#include "test_support.hpp"

namespace {

using testing_support::TempDir;

flash::FrameList numbered_frames(std::size_t n) {
    flash::FrameList frames(n);
    for (std::size_t i = 0; i < n; ++i) {
        frames[i].index = static_cast<int32_t>(i);
        frames[i].path = "f" + std::to_string(i) + ".png";
    }
    return frames;
}

TEST(RegionReach, DecidedByTheAreaLimitsAndTheFrameSizes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const cv::Size big(100, 200);
    const cv::Size small(50, 100);
    const cv::Size none(0, 0);  // undecodable
    struct Case {
        const char* name;
        double max_small;  // stable_max_rect_area_ratio
        double min_kept;   // rect_min_area_ratio
        std::vector<cv::Size> sizes;
        bool cannot_report;
    };
    const Case cases[] = {
        // A kept rectangle covers at least min_kept of its frame, so none is below
        // max_small of a frame of the same size.
        {"default limits, one size", 0.01, 0.01, {big, big, big, big}, true},
        {"small limit below the filter", 0.005, 0.01, {big, big, big}, true},
        {"small limit above the filter", 0.02, 0.01, {big, big, big}, false},
        {"NaN small limit admits nothing", nan, 0.01, {big, big}, true},
        {"NaN filter limit keeps everything", 0.01, nan, {big, big}, false},
        // Two smaller frames in a row can have rectangles whose share of the (bigger)
        // first frame is small.
        {"smaller pair after the first frame", 0.01, 0.01, {big, big, small, small}, false},
        // A lone frame of another size has no rectangles with either neighbour.
        {"lone frame of another size", 0.01, 0.01, {big, small, big, big}, true},
        // An undecodable first frame makes every share infinite.
        {"undecodable first frame", 0.01, 0.01, {none, small, small}, true},
        {"undecodable frame inside", 0.01, 0.01, {big, none, big, big}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const flash::FrameList frames = numbered_frames(c.sizes.size());
        flash::FrameShapes shapes(frames.size());
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            shapes.record(i, c.sizes[i]);
        }
        flash::FlashParams params;
        params.stable_max_rect_area_ratio = c.max_small;
        params.rect_min_area_ratio = c.min_kept;
        const flash::FrameShapesScope scope(&shapes);
        EXPECT_EQ(flash::region_mode_cannot_report(params, frames, 0, static_cast<int32_t>(frames.size())),
                  c.cannot_report);
    }
}

TEST(RegionReach, NeverSkipsWithoutKnownSizes) {
    const flash::FrameList frames = numbered_frames(4);
    const flash::FlashParams params;
    // No table current.
    EXPECT_FALSE(flash::region_mode_cannot_report(params, frames, 0, 4));
    // One frame never recorded.
    flash::FrameShapes shapes(4);
    for (const std::size_t i : {0u, 1u, 3u}) {
        shapes.record(i, cv::Size(10, 10));
    }
    const flash::FrameShapesScope scope(&shapes);
    EXPECT_FALSE(flash::region_mode_cannot_report(params, frames, 0, 4));
    // The scene without the unrecorded frame, and an invalid range.
    EXPECT_TRUE(flash::region_mode_cannot_report(params, frames, 0, 2));
    EXPECT_FALSE(flash::region_mode_cannot_report(params, frames, 2, 1));
    EXPECT_FALSE(flash::region_mode_cannot_report(params, frames, 0, 5));
}

TEST(RecentResults, ServesRecentGrayFramesFromMemoryWhileCurrent) {
    TempDir dir;
    flash::FrameList frames = testing_support::write_frames(
        dir, {testing_support::ramp_gray(20, 30), testing_support::ramp_gray(20, 30, 7)});
    const cv::Mat first = flash::load_gray_frame(frames[0]);

    flash::RecentResults recent(1);
    const flash::RecentResultsScope scope(&recent);
    const cv::Mat a = flash::load_gray_frame(frames[0]);
    ASSERT_FALSE(a.empty());
    std::filesystem::remove(frames[0].path);
    // Gone from disk, still served: the same pixels as the decode before.
    const cv::Mat again = flash::load_gray_frame(frames[0]);
    EXPECT_EQ(again.data, a.data);
    EXPECT_EQ(cv::norm(again, first, cv::NORM_INF), 0.0);

    // Another path under the same number is another frame.
    flash::FrameRecord renamed = frames[0];
    renamed.path = frames[1].path;
    EXPECT_EQ(cv::norm(flash::load_gray_frame(renamed), testing_support::ramp_gray(20, 30, 7), cv::NORM_INF), 0.0);
    // With one slot, that decode pushed frame 0 out: its file is gone, so it reads as empty.
    EXPECT_TRUE(flash::load_gray_frame(frames[0]).empty());
}

TEST(RecentResults, TheRunsGrayCacheComesFirst) {
    TempDir dir;
    flash::FrameList frames = testing_support::write_frames(dir, {testing_support::ramp_gray(20, 30)});
    flash::RecentResults recent;
    const flash::RecentResultsScope recent_scope(&recent);
    flash::GrayCache cache(1);
    const flash::GrayCacheScope cache_scope(&cache);
    const cv::Mat a = flash::load_gray_frame(frames[0]);
    EXPECT_EQ(a.data, cache.entry(0).data);
    EXPECT_FALSE(recent.gray(frames[0]).has_value());
}

TEST(RecentResults, ReusesAPhaseCorrelationOnlyForIdenticalImages) {
    cv::Mat a(64, 64, CV_32F);
    cv::Mat b(64, 64, CV_32F);
    cv::randu(a, 0.0, 255.0);
    // b is a shifted by (3, 5), so the correlation has a clear answer.
    cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 3, 0, 1, 5);
    cv::warpAffine(a, b, shift, a.size(), cv::INTER_NEAREST, cv::BORDER_WRAP);

    const flash::PhaseShift direct = flash::phase_shift(a, b);
    flash::RecentResults recent;
    const flash::RecentResultsScope scope(&recent);
    const flash::PhaseShift first = flash::phase_shift(a, b);
    EXPECT_EQ(first.response, direct.response);
    EXPECT_EQ(first.dx, direct.dx);
    EXPECT_EQ(first.dy, direct.dy);
    // Copies with the same content are the same question.
    ASSERT_TRUE(recent.phase(a.clone(), b.clone()).has_value());

    // One changed pixel is a new question, answered afresh.
    cv::Mat c = b.clone();
    c.at<float>(10, 10) += 50.0f;
    EXPECT_FALSE(recent.phase(a, c).has_value());
    double response = 0.0;
    const cv::Point2d expected = cv::phaseCorrelate(a, c, cv::noArray(), &response);
    const flash::PhaseShift changed = flash::phase_shift(a, c);
    EXPECT_EQ(changed.response, response);
    EXPECT_EQ(changed.dx, expected.x);
    EXPECT_EQ(changed.dy, expected.y);
    // And the swapped order is a different question too.
    EXPECT_FALSE(recent.phase(c, a).has_value());
}

}  // namespace
