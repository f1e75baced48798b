// The pair pipeline that spreads decoding, side tasks and pair scoring over the cores.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pass/pair_pipeline.hpp"

namespace {

// Frame i is a 1 x 1 image of level i % 256; the score of a pair names both frames, so a
// pair scored from the wrong images shows up at once.
cv::Mat level_image(int32_t i) { return cv::Mat(1, 1, CV_8UC1, cv::Scalar(i % 256)); }

// The previous frame's level goes in the high byte and the current frame's level in the low byte.
// Previous 3 and current 4 give 3 * 256 + 4 = 772, so every pair of levels 0..255 gets its own
// score.
float pair_name(const cv::Mat& prev, const cv::Mat& cur) {
    return static_cast<float>(prev.at<uint8_t>(0, 0) * 256 + cur.at<uint8_t>(0, 0));
}

// Frame 0 has no earlier frame, so its score is 0. Later frames wrap at 256: i = 257 gives ((256 %
// 256) * 256) + 1 = 1.
float expected_score(int32_t i) { return i == 0 ? 0.0f : static_cast<float>(((i - 1) % 256) * 256 + i % 256); }

// One run of the pipeline. It sets the number of frames fed, the window, whether the feed is
// ordered, whether the count is announced up front and the number of workers.
struct PipelineCase {
    int32_t frames;
    int32_t window;
    bool ordered;
    bool counted;
    int32_t workers;
};

TEST(PairPipeline, ScoresEveryPairFromItsOwnTwoFramesAndRunsEverySideTaskAndFollowUp) {
    // The setups cover windows from 2 up to 64, a window larger than the feed, 1 frame and 0
    // frames, worker counts from 1 to 4, and 300 frames so that levels wrap past 255.
    const PipelineCase setups[] = {
        {40, 2, true, false, 2},  {40, 3, true, false, 2}, {40, 8, false, true, 2},
        {40, 2, false, true, 4},  {40, 64, true, true, 1}, {300, 5, false, true, 3},
        {1, 8, true, false, 2},   {0, 8, true, false, 2},  {2, 2, false, true, 2},
    };
    for (const PipelineCase& s : setups) {
        SCOPED_TRACE(testing::Message() << "frames " << s.frames << " window " << s.window << " ordered "
                                        << s.ordered << " counted " << s.counted << " workers " << s.workers);
        const auto n = static_cast<std::size_t>(s.frames);
        // The counters are atomic because callbacks may run on several workers at once. Each is
        // read only after run_pair_pipeline returns, so everything must have run by then.
        std::vector<std::atomic<int>> side_runs(n);
        std::vector<std::atomic<int>> observed(n);
        std::vector<std::atomic<int>> follow_ups(n);
        // Past the last frame the feed returns nullopt. When no count is announced, that is the
        // only end the pipeline sees.
        const flash::PipelineFeed feed = [&](int32_t i) -> std::optional<flash::PipelineFrame> {
            if (i >= s.frames) {
                return std::nullopt;
            }
            flash::PipelineFrame f;
            // Every other frame leaves its gray image to be made on any worker, as a decoder does.
            if (i % 2 == 0) {
                f.gray = level_image(i);
            } else {
                // The lambda captures i by value, because make_gray may run after this feed call
                // has returned.
                f.make_gray = [i] { return level_image(i); };
            }
            f.side_task = [&side_runs, i] { ++side_runs[static_cast<std::size_t>(i)]; };
            return f;
        };
        // The gray image must belong to frame i whether it was fed ready-made or produced by
        // make_gray.
        const flash::GrayObserver observe = [&](int32_t i, const cv::Mat& gray) {
            EXPECT_EQ(gray.at<uint8_t>(0, 0), i % 256);
            ++observed[static_cast<std::size_t>(i)];
        };
        flash::PairPipelineSettings settings;
        settings.window = s.window;
        settings.ordered_feed = s.ordered;
        // A count of -1 stands for a run where no total is announced up front.
        settings.count = s.counted ? s.frames : -1;
        settings.workers = s.workers;
        // Every pair once, with its own two frames and the scores of itself and the pair before.
        const flash::PairFollowUp follow_up = [&](int32_t i, float before, float score, const cv::Mat& prev,
                                                  const cv::Mat& cur) {
            // For frame 1, the pair before is frame 0's, which scores 0 by expected_score.
            EXPECT_EQ(before, expected_score(i - 1)) << i;
            EXPECT_EQ(score, expected_score(i)) << i;
            EXPECT_EQ(pair_name(prev, cur), expected_score(i)) << i;
            ++follow_ups[static_cast<std::size_t>(i)];
        };
        // Each frame arrives with its gray image made and its moments measured.
        const flash::PairScore score = [](const flash::MeasuredFrame& prev, const flash::MeasuredFrame& cur) {
            for (const flash::MeasuredFrame* f : {&prev, &cur}) {
                // A 1 x 1 image has a count of 1 and a sum equal to its single level, which ties
                // the moments to this frame's own image.
                EXPECT_EQ(f->moments.count, 1u);
                EXPECT_EQ(f->moments.sum, f->gray.at<uint8_t>(0, 0));
            }
            return pair_name(prev.gray, cur.gray);
        };
        // One score is expected per frame, with frame 0's score at 0.
        const std::vector<float> scores = flash::run_pair_pipeline(feed, score, observe, settings, follow_up);
        ASSERT_EQ(scores.size(), n);
        for (int32_t i = 0; i < s.frames; ++i) {
            EXPECT_EQ(scores[static_cast<std::size_t>(i)], expected_score(i)) << i;
            EXPECT_EQ(side_runs[static_cast<std::size_t>(i)].load(), 1) << i;
            EXPECT_EQ(observed[static_cast<std::size_t>(i)].load(), 1) << i;
            // Frame 0 starts no pair, so it must get no follow-up.
            EXPECT_EQ(follow_ups[static_cast<std::size_t>(i)].load(), i == 0 ? 0 : 1) << i;
        }
    }
}

TEST(PairPipeline, KeepsAtMostTheWindowInFlightAndFeedsAnOrderedSourceInOrder) {
    // The follow-up sleeps, so with these small windows the feed would run ahead of the workers
    // unless the window holds it back.
    for (const int32_t window : {2, 3, 5}) {
        for (const bool ordered : {true, false}) {
            SCOPED_TRACE(testing::Message() << "window " << window << " ordered " << ordered);
            const int32_t n = 60;
            // A frame is in flight from its feed until its side task and both of its pairs,
            // follow-ups included, are done.
            std::vector<std::atomic<bool>> side_done(n);
            std::vector<std::atomic<bool>> pair_done(n);
            std::vector<std::atomic<bool>> follow_up_done(n);
            // Counts feed calls in progress. An ordered feed must never see a second call while
            // one is running.
            std::atomic<int32_t> feeding{0};
            // The exchange checks that i is the index expected next and sets the expectation to i
            // + 1 in the same step.
            std::atomic<int32_t> next_in_order{0};
            const flash::PipelineFeed feed = [&](int32_t i) -> std::optional<flash::PipelineFrame> {
                if (ordered) {
                    EXPECT_EQ(++feeding, 1) << "two feeds at once";
                    EXPECT_EQ(next_in_order.exchange(i + 1), i) << "out of order";
                }
                // Frame i may only come once frame i - window has left the window.
                const int32_t gone = i - window;
                if (gone >= 0) {
                    EXPECT_TRUE(side_done[static_cast<std::size_t>(gone)].load()) << i;
                    EXPECT_TRUE(pair_done[static_cast<std::size_t>(gone + 1)].load()) << i;
                    EXPECT_TRUE(follow_up_done[static_cast<std::size_t>(gone + 1)].load()) << i;
                }
                flash::PipelineFrame f;
                f.gray = level_image(i);
                f.side_task = [&side_done, i] { side_done[static_cast<std::size_t>(i)] = true; };
                if (ordered) {
                    --feeding;
                }
                return f;
            };
            const flash::PairScore score = [&](const flash::MeasuredFrame& prev, const flash::MeasuredFrame& cur) {
                // With n = 60, below 256, a frame's level equals its index, so the current frame's
                // level names the pair.
                pair_done[cur.gray.at<uint8_t>(0, 0)] = true;
                return pair_name(prev.gray, cur.gray);
            };
            flash::PairPipelineSettings settings;
            settings.window = window;
            settings.ordered_feed = ordered;
            settings.count = n;
            settings.workers = 3;
            const flash::PairFollowUp follow_up = [&](int32_t i, float, float, const cv::Mat&, const cv::Mat&) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));  // let the feed run ahead
                follow_up_done[static_cast<std::size_t>(i)] = true;
            };
            // No observer is passed here. Only the window and the feed order are under test.
            const std::vector<float> scores = flash::run_pair_pipeline(feed, score, {}, settings, follow_up);
            // The limits themselves are checked inside the feed, so only the length of the result
            // is checked here.
            EXPECT_EQ(scores.size(), static_cast<std::size_t>(n));
        }
    }
}

TEST(PairPipeline, RaisesAFailureAfterAllWorkersStopped) {
    struct Failure {
        const char* where;
        int32_t frame;
        int32_t window;
    };
    // Each failing stage is tried at the first frame or pair and in the middle of the feed, with
    // small and large windows. Pair 1 is the first pair.
    const Failure failures[] = {{"feed", 0, 2}, {"feed", 17, 2}, {"feed", 17, 8}, {"side", 5, 2},
                                {"side", 39, 8}, {"pair", 1, 2}, {"pair", 23, 3}, {"follow-up", 1, 2},
                                {"follow-up", 30, 8}};
    for (const Failure& f : failures) {
        SCOPED_TRACE(testing::Message() << f.where << " " << f.frame << " window " << f.window);
        // The message names the stage and the frame, so the error caught below can be matched to
        // the one thrown.
        const std::string message = std::string(f.where) + " " + std::to_string(f.frame);
        // Side tasks take a moment, so a pipeline that raised before its workers stopped
        // would leave some of them unfinished.
        auto started = std::make_shared<std::atomic<int>>(0);
        // The side tasks capture these shared_ptrs by value, so each task copy keeps the counters
        // alive.
        auto finished = std::make_shared<std::atomic<int>>(0);
        const flash::PipelineFeed feed = [&](int32_t i) -> std::optional<flash::PipelineFrame> {
            if (i >= 40) {
                return std::nullopt;
            }
            if (std::string(f.where) == "feed" && i == f.frame) {
                throw std::runtime_error(message);
            }
            flash::PipelineFrame fed;
            fed.gray = level_image(i);
            // The task counts itself finished before it may throw, so a failing task still
            // balances started against finished.
            fed.side_task = [&, i, started, finished] {
                ++*started;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++*finished;
                if (std::string(f.where) == "side" && i == f.frame) {
                    throw std::runtime_error(message);
                }
            };
            return fed;
        };
        const flash::PairScore score = [&](const flash::MeasuredFrame& prev, const flash::MeasuredFrame& cur) {
            // With 40 frames, a frame's level equals its index.
            if (std::string(f.where) == "pair" && cur.gray.at<uint8_t>(0, 0) == f.frame) {
                throw std::runtime_error(message);
            }
            return pair_name(prev.gray, cur.gray);
        };
        const flash::PairFollowUp follow_up = [&](int32_t i, float, float, const cv::Mat&, const cv::Mat&) {
            if (std::string(f.where) == "follow-up" && i == f.frame) {
                throw std::runtime_error(message);
            }
        };
        flash::PairPipelineSettings settings;
        settings.window = f.window;
        settings.workers = 2;
        // Exactly this message must come out. Returning normally counts as a failure.
        try {
            flash::run_pair_pipeline(feed, score, {}, settings, follow_up);
            ADD_FAILURE() << "no error raised";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        // Equal counts mean no side task was still sleeping when the error reached the test.
        EXPECT_EQ(started->load(), finished->load());
    }
}

TEST(PairPipeline, AFeedThatEndsBeforeTheAnnouncedCountIsAnError) {
    // The feed runs out after 3 frames while the settings announce 5.
    const flash::PipelineFeed feed = [](int32_t i) -> std::optional<flash::PipelineFrame> {
        if (i >= 3) {
            return std::nullopt;
        }
        // Only the first member of the frame is given an image; the other two are left empty.
        return flash::PipelineFrame{level_image(i), {}, {}};
    };
    flash::PairPipelineSettings settings;
    settings.count = 5;
    settings.ordered_feed = false;
    const flash::PairScore score = [](const flash::MeasuredFrame& prev, const flash::MeasuredFrame& cur) {
        return pair_name(prev.gray, cur.gray);
    };
    EXPECT_THROW(flash::run_pair_pipeline(feed, score, {}, settings), std::logic_error);
}

}  // namespace
