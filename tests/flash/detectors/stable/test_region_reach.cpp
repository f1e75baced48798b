// Region mode ruled out by the frame sizes the similarity pass recorded.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "detectors/stable/region_reach.hpp"
#include "pass/pass_measurements.hpp"

namespace {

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
        flash::PassMeasurements measured;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            measured.record_size(static_cast<int32_t>(i), c.sizes[i]);
        }
        flash::RegionModeParams params;
        params.stable_max_rect_area_ratio = c.max_small;
        params.rect_min_area_ratio = c.min_kept;
        EXPECT_EQ(flash::region_mode_cannot_report(params, measured, frames, 0, static_cast<int32_t>(frames.size())),
                  c.cannot_report);
    }
}

TEST(RegionReach, NeverSkipsWithoutKnownSizes) {
    const flash::FrameList frames = numbered_frames(4);
    const flash::RegionModeParams params;
    // Nothing recorded (the plain sequential pass records no sizes).
    flash::PassMeasurements measured;
    EXPECT_FALSE(flash::region_mode_cannot_report(params, measured, frames, 0, 4));
    // One frame never recorded.
    for (const int32_t i : {0, 1, 3}) {
        measured.record_size(i, cv::Size(10, 10));
    }
    EXPECT_FALSE(flash::region_mode_cannot_report(params, measured, frames, 0, 4));
    // The scene without the unrecorded frame, and an invalid range.
    EXPECT_TRUE(flash::region_mode_cannot_report(params, measured, frames, 0, 2));
    EXPECT_FALSE(flash::region_mode_cannot_report(params, measured, frames, 2, 1));
    EXPECT_FALSE(flash::region_mode_cannot_report(params, measured, frames, 0, 5));
}

}  // namespace
