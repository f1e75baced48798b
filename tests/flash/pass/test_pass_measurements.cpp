#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "metrics/flash_math.hpp"
#include "metrics/frame_summary.hpp"
#include "pass/pass_measurements.hpp"
#include "test_support.hpp"

namespace {

using flash::PassMeasurements;

// Each record's index is set to its place, because size_of and drop_correlation are handed records
// rather than places.
flash::FrameList numbered(std::size_t count) {
    flash::FrameList frames(count);
    for (std::size_t i = 0; i < count; ++i) {
        frames[i].index = static_cast<int32_t>(i);
    }
    return frames;
}

TEST(PassMeasurements, SizesAnswerOnlyForRecordedFrames) {
    const flash::FrameList frames = numbered(4);
    PassMeasurements measured;
    EXPECT_FALSE(measured.size_of(frames[0]).has_value()) << "nothing recorded yet";
    measured.record_size(0, cv::Size(7, 6));
    // A 0 x 0 size still counts as recorded, unlike a place never recorded. The record at -1 must
    // leave nothing behind.
    measured.record_size(2, cv::Size(0, 0));
    measured.record_size(-1, cv::Size(3, 3));
    EXPECT_EQ(measured.size_of(frames[0]), cv::Size(7, 6));
    EXPECT_FALSE(measured.size_of(frames[1]).has_value());
    EXPECT_EQ(measured.size_of(frames[2]), cv::Size(0, 0)) << "unreadable";
    EXPECT_FALSE(measured.size_of(frames[3]).has_value());
    flash::FrameRecord unnumbered;
    unnumbered.index = -1;
    // An index of -1 finds nothing, even though a size was recorded at -1 above.
    EXPECT_FALSE(measured.size_of(unnumbered).has_value());
}

TEST(PassMeasurements, DropCorrelationsAnswerOnlyForTheirOwnPair) {
    const flash::FrameList frames = numbered(4);
    PassMeasurements measured;
    // A drop recorded at place 2 belongs to the pair (1, 2) only, so asking for (0, 2) or (2, 3)
    // gives nothing.
    measured.record_drop(2, flash::PhaseShift{0.25, 1.0, -2.0});
    ASSERT_TRUE(measured.drop_correlation(frames[1], frames[2]).has_value());
    EXPECT_EQ(measured.drop_correlation(frames[1], frames[2])->response, 0.25);
    EXPECT_EQ(measured.drop_correlation(frames[1], frames[2])->dy, -2.0);
    EXPECT_FALSE(measured.drop_correlation(frames[0], frames[2]).has_value()) << "not neighbours";
    EXPECT_FALSE(measured.drop_correlation(frames[2], frames[3]).has_value());
    EXPECT_EQ(measured.drop_count(), 1u);
    measured.forget_drops();
    EXPECT_FALSE(measured.drop_correlation(frames[1], frames[2]).has_value());
    EXPECT_EQ(measured.drop_count(), 0u);
}

TEST(PassMeasurements, SummariesAndPureRatiosAreKeptByPlace) {
    PassMeasurements measured;
    const flash::FrameSummary summary = flash::summarize_frame(testing_support::ramp_gray(6, 7));
    ASSERT_TRUE(summary.present);
    measured.record_summary(2, summary);
    // The summary at -1 is dropped, while the one at 2 grows the list to three places, with places
    // 0 and 1 left absent.
    measured.record_summary(-1, summary);
    ASSERT_EQ(measured.summaries().size(), 3u);
    EXPECT_FALSE(measured.summaries()[0].present) << "a place without a summary";
    EXPECT_TRUE(measured.summaries()[2] == summary);

    // Only place 1 gets ratios, so places 0 and 2 and the negative place stay empty.
    measured.record_halves_pure_ratio(1, flash::HalvesPureRatio{0.5f, 0.75f});
    EXPECT_FALSE(measured.halves_pure_ratio_at(0).has_value());
    ASSERT_TRUE(measured.halves_pure_ratio_at(1).has_value());
    EXPECT_EQ(measured.halves_pure_ratio_at(1)->whole, 0.5f);
    EXPECT_EQ(measured.halves_pure_ratio_at(1)->left_half, 0.75f);
    EXPECT_FALSE(measured.halves_pure_ratio_at(2).has_value());
    EXPECT_FALSE(measured.halves_pure_ratio_at(-1).has_value());
}

}  // namespace
