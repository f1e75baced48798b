#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "pass/similarity_pass.hpp"
#include "frame_fixtures.hpp"
#include "test_support.hpp"

namespace {

using testing_support::block_row;
using testing_support::ramp_gray;

TEST(PairSimilarity, RoundsToThreeDecimalsAndIsZeroForUnmatchablePairs) {
    struct Case { const char* name; cv::Mat prev; cv::Mat cur; float expected; };
    const cv::Mat a = block_row({210, 10, 10, 10});
    const cv::Mat b = block_row({10, 210, 10, 10});  // 8 x 32
    const Case cases[] = {
        // Centred (150, -50, -50, -50) and (-50, 150, -50, -50): m = -1/3, so 1.3333…,
        // stored as 1.333.
        {"rounded", a, b, 1.333f},
        {"inverse", b, 255 - b, 2.0f},
        {"empty previous", cv::Mat(), b, 0.0f},
        {"empty current", b, cv::Mat(), 0.0f},
        {"more rows", b, ramp_gray(10, 32), 0.0f},
        {"fewer rows", b, ramp_gray(6, 32), 0.0f},
        {"more columns", b, ramp_gray(8, 40), 0.0f},
        {"fewer columns", b, ramp_gray(8, 30), 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flash::pair_similarity(c.prev, c.cur), c.expected) << c.name;
    }
}

TEST(PairSimilarity, IdenticalFramesAreStillWhateverTheCorrelationRoundsTo) {
    // Identical textured frames correlate at exactly 1 or a hair below, depending on
    // OpenCV's rounding; both must be stored as 1. Identical flat frames keep 0: a flat
    // template carries no picture to compare.
    struct Case { const char* name; cv::Mat image; float expected; };
    const Case cases[] = {
        {"blocks", block_row({210, 10, 10, 10}), 1.0f},
        {"simple ui", [] {
             cv::Mat ui(320, 180, CV_8UC1, cv::Scalar(240));
             ui(cv::Rect(10, 10, 160, 20)).setTo(60);
             ui(cv::Rect(10, 50, 100, 8)).setTo(120);
             return ui;
         }(), 1.0f},
        {"ramp", ramp_gray(64, 48), 1.0f},
        {"flat", cv::Mat(16, 16, CV_8UC1, cv::Scalar(90)), 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flash::pair_similarity(c.image, c.image.clone()), c.expected) << c.name;
    }
}

}  // namespace
