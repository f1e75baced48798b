/*
 * Checks flash::pair_similarity on a table of frame pairs: two block rows with known levels, a
 * picture against its inverse, and pairs it cannot compare (an empty side, or a size that differs
 * in rows or columns), which must all give exactly 0.
 */
#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "flash/similarity_pass.hpp"
#include "frame_fixtures.hpp"
#include "test_support.hpp"

namespace {

using testing_support::block_row;
using testing_support::ramp_gray;

TEST(PairSimilarity, RoundsToThreeDecimalsAndIsZeroForUnmatchablePairs) {
    struct Case { const char* name; cv::Mat prev; cv::Mat cur; float expected; };
    const cv::Mat a = block_row({210, 10, 10, 10});
    const cv::Mat b = block_row({10, 210, 10, 10});  // 8 x 32
    // Both nonzero expectations fit one minus the correlation of the level lists: b against 255 -
    // b correlates at -1, giving 2.0.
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
        // EXPECT_EQ compares the floats exactly, so the result must already be rounded to the
        // stated value; the case name tags any failure.
        EXPECT_EQ(flash::pair_similarity(c.prev, c.cur), c.expected) << c.name;
    }
}

}  // namespace
