/*
 * Records the same 64 frames from four threads into one PassRecorder and checks that finish hands
 * over what a single PassMeasurements holds when fed in order. The threads split the frames
 * between them and run backwards. After the hand-over a second finish must return empty
 * measurements, so finish also empties the recorder.
 */
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "metrics/flash_math.hpp"
#include "metrics/frame_summary.hpp"
#include "pass/pass_measurements.hpp"
#include "pass/pass_recorder.hpp"
#include "test_support.hpp"

namespace {

// With 64 frames and 4 workers, worker w takes frames 63 - w, 59 - w, ... down to 3 - w, so each
// frame is recorded exactly once.
constexpr int32_t kFrames = 64;
constexpr int32_t kWorkers = 4;

// What a worker of the pass records of frame `i`; `record` is a PassRecorder or a
// PassMeasurements.
template <typename Recorder>
void record_frame(Recorder& record, int32_t i, const cv::Mat& gray) {
    // Every value depends on i, so a record stored at the wrong place shows up. Frame 5, for
    // example, is sized 6 x 11.
    record.record_size(i, cv::Size(i + 1, 2 * i + 1));
    record.record_summary(i, flash::summarize_frame(gray));
    // Checks that PassMeasurements answers for sizes, drop correlations, summaries and pure ratios
    // only at the places they were recorded at. Unrecorded places, negative places and records
    // numbered -1 get nothing. Lookups by record go through the record's index, so the frame lists
    // are built with every index set to its place.
    record.record_halves_pure_ratio(i, flash::HalvesPureRatio{static_cast<float>(i) / kFrames, std::nullopt});
    // Drops go on every third frame, frame 0 included, so drop_count must match across the two
    // recorders.
    if (i % 3 == 0) {
        record.record_drop(i, flash::PhaseShift{0.5, static_cast<double>(i), -1.0});
    }
}

flash::FrameList numbered(int32_t count) {
    flash::FrameList frames(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        frames[static_cast<std::size_t>(i)].index = i;
    }
    return frames;
}

// Workers that record different frames at the same time hand over what one writer alone
// would have recorded; the recorder is empty afterwards.
TEST(PassRecorder, WorkersRecordingAtOnceHandOverEveryFrame) {
    std::vector<cv::Mat> grays;
    for (int32_t i = 0; i < kFrames; ++i) {
        grays.push_back(testing_support::ramp_gray(24, 12, 3 * i));
    }
    flash::PassMeasurements alone;
    for (int32_t i = 0; i < kFrames; ++i) {
        record_frame(alone, i, grays[static_cast<std::size_t>(i)]);
    }

    flash::PassRecorder recorder;
    std::vector<std::thread> workers;
    for (int32_t w = 0; w < kWorkers; ++w) {
        // Backwards, so that every worker keeps growing the records.
        workers.emplace_back([&recorder, &grays, w] {
            // Worker 1, for example, records frames 62, 58, ..., 2.
            for (int32_t i = kFrames - 1 - w; i >= 0; i -= kWorkers) {
                record_frame(recorder, i, grays[static_cast<std::size_t>(i)]);
            }
        });
    }
    for (std::thread& t : workers) {
        t.join();
    }
    // The measurements are taken out of the recorder here, after all threads have joined.
    const flash::PassMeasurements handed = recorder.finish();

    const flash::FrameList frames = numbered(kFrames);
    EXPECT_TRUE(handed.summaries() == alone.summaries());
    EXPECT_EQ(handed.drop_count(), alone.drop_count());
    for (int32_t i = 0; i < kFrames; ++i) {
        const auto at = static_cast<std::size_t>(i);
        EXPECT_EQ(handed.size_of(frames[at]), alone.size_of(frames[at])) << i;
        ASSERT_TRUE(handed.halves_pure_ratio_at(i).has_value()) << i;
        EXPECT_EQ(handed.halves_pure_ratio_at(i)->whole, alone.halves_pure_ratio_at(i)->whole) << i;
        // Frame 0 has no earlier frame, so it has no pair to hold a drop.
        if (i > 0) {
            const auto drop = handed.drop_correlation(frames[at - 1], frames[at]);
            ASSERT_EQ(drop.has_value(), i % 3 == 0) << i;
            if (drop) {
                EXPECT_EQ(drop->dx, static_cast<double>(i));
            }
        }
    }

    // Only an empty result can come back, because the first finish already emptied the recorder.
    const flash::PassMeasurements again = recorder.finish();
    EXPECT_TRUE(again.summaries().empty());
    EXPECT_EQ(again.drop_count(), 0u);
    EXPECT_FALSE(again.size_of(frames[0]).has_value());
}

}  // namespace
