#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "baseline/async_similarity_pass.hpp"
#include "frame_fixtures.hpp"
#include "frames/frame_store.hpp"
#include "metrics/flash_math.hpp"
#include "pass/similarity_pass.hpp"
#include "test_support.hpp"

namespace {

using flash::FrameList;
using flash::FrameRecord;
using testing_support::block_row;
using testing_support::TempDir;
using testing_support::write_frames;

// Smoothed noise: neighbouring columns correlate, so a scrolled copy is similar but not
// equal, and the similarities spread over many values.
cv::Mat random_gray(cv::RNG& rng, int rows, int cols) {
    cv::Mat m(rows, cols, CV_8UC1);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(5, 5), 1.5);
    return m;
}

// Moves the picture one column to the right (wrapping), as a slow horizontal scroll.
cv::Mat scrolled(const cv::Mat& m) {
    cv::Mat out;
    cv::hconcat(m.colRange(m.cols - 1, m.cols), m.colRange(0, m.cols - 1), out);
    return out;
}

// Builds a recording from a script, one letter per frame: S still (same picture again),
// M motion (scrolled), R a new random picture, Z a picture of another size, F a flat
// picture, U an unreadable frame.
std::vector<cv::Mat> scripted_images(const std::string& script) {
    cv::RNG rng(7);
    cv::Mat picture = random_gray(rng, 12, 16);
    std::vector<cv::Mat> images;
    for (const char c : script) {
        switch (c) {
            case 'S': break;
            case 'M': picture = scrolled(picture); break;
            case 'R': picture = random_gray(rng, 12, 16); break;
            case 'Z': images.push_back(random_gray(rng, 10, 16)); continue;
            case 'F': images.push_back(testing_support::flat_gray(12, 16, 90)); continue;
            case 'U': images.push_back(cv::Mat()); continue;
            default: ADD_FAILURE() << "unknown script letter " << c; break;
        }
        images.push_back(picture.clone());
    }
    return images;
}

// The similarity the analyzer stores, under the default rule.
float pair_similarity(const cv::Mat& prev, const cv::Mat& cur) {
    return flash::pair_similarity(prev, cur, flash::SimilarityParams{});
}

std::ptrdiff_t link_position(const FrameList& frames, const FrameRecord* link) {
    return link == nullptr ? -1 : link - frames.data();
}

void expect_same_pass_results(const FrameList& expected, const FrameList& actual, const std::string& what) {
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].similarity, expected[i].similarity) << what << " frame " << i;
        EXPECT_EQ(link_position(actual, actual[i].prev), link_position(expected, expected[i].prev))
            << what << " frame " << i;
        EXPECT_EQ(link_position(actual, actual[i].next), link_position(expected, expected[i].next))
            << what << " frame " << i;
    }
}

TEST(AsyncSimilarityPass, StoresTheRoundedSimilarityOfEveryPair) {
    // block_row pictures correlate like their level lists (Pearson):
    //   {100,100,0,0} vs {100,0,0,0}: 0.5 / sqrt(0.75) = 0.577;
    //   {100,0,0,0} vs {0,0,100,100}: -0.577, stored as 1 - m = 1.577;
    //   {100,0} vs {0,100}: -1, stored as 2.
    // Pairs with an unreadable frame, different sizes or a flat template give 0.
    TempDir dir;
    FrameList frames = write_frames(dir, {block_row({100, 100, 0, 0}), block_row({100, 0, 0, 0}),
                                          block_row({0, 0, 100, 100}), cv::Mat(), block_row({100, 100, 0, 0}),
                                          block_row({100, 0}), block_row({0, 100}), block_row({80, 80}),
                                          block_row({80, 80})});
    frames[0].similarity = 0.25f;  // frame 0 has no predecessor and is never written
    const float expected[] = {0.25f, 0.577f, 1.577f, 0, 0, 0, 2.0f, 0, 0};
    for (const int32_t slots : {2, 8}) {
        FrameList run = frames;
        flash::async_similarity_pass(run, slots);
        for (std::size_t i = 0; i < run.size(); ++i) {
            EXPECT_FLOAT_EQ(run[i].similarity, expected[i]) << "slots " << slots << " frame " << i;
            EXPECT_EQ(link_position(run, run[i].prev), static_cast<std::ptrdiff_t>(i) - 1);
            const std::ptrdiff_t next = i + 1 < run.size() ? static_cast<std::ptrdiff_t>(i) + 1 : -1;
            EXPECT_EQ(link_position(run, run[i].next), next);
        }
    }
}

TEST(AsyncSimilarityPass, GivesExactlyTheSequentialResults) {
    const std::string script = "RMMSSMUMZZMSFFRMMSUUMMS";
    for (const int32_t slots : {2, 3, 8}) {
        const auto cap = static_cast<std::size_t>(flash::GrayFrameRing::capacity_for(slots));
        // Frame counts around the ring's capacity, where the counters wrap.
        std::set<std::size_t> counts = {2, 3, cap - 1, cap, cap + 1, 2 * cap + 3};
        for (const std::size_t n : counts) {
            if (n < 2) {
                continue;
            }
            const std::string what = "slots " + std::to_string(slots) + ", " + script.substr(0, n);
            TempDir dir;
            const FrameList frames = write_frames(dir, scripted_images(script.substr(0, n)));
            FrameList sequential = frames;
            flash::FrameStore store;
            flash::sequential_similarity_pass(sequential, store, flash::SimilarityParams{});
            FrameList async = frames;
            flash::async_similarity_pass(async, slots);
            expect_same_pass_results(sequential, async, what);
        }
    }
}

TEST(AsyncSimilarityPass, LoaderErrorReachesTheCallerAfterTheFramesBeforeIt) {
    struct Case {
        int32_t slots;
        int frames;
        int failing_frame;
    };
    const Case cases[] = {{2, 10, 0}, {2, 10, 1}, {2, 10, 5}, {8, 10, 9}, {3, 12, 11}, {8, 3, 2}};
    TempDir dir;
    const FrameList recording = write_frames(dir, scripted_images("RMMSRMRSMMRS"));
    for (const Case& c : cases) {
        const std::string what = "slots " + std::to_string(c.slots) + ", failing frame " +
                                 std::to_string(c.failing_frame) + " of " + std::to_string(c.frames);
        FrameList frames(recording.begin(), recording.begin() + c.frames);
        const auto decode = [&c](const FrameRecord& f) {
            if (f.index == c.failing_frame) {
                throw std::runtime_error("cannot decode " + std::to_string(f.index));
            }
            return flash::load_gray_frame(f);
        };
        try {
            flash::async_similarity_pass(frames, c.slots, decode, pair_similarity);
            ADD_FAILURE() << what << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "cannot decode " + std::to_string(c.failing_frame)) << what;
        }
        // Every frame decoded before the failure was still compared; none after it.
        for (int i = 1; i < c.frames; ++i) {
            EXPECT_EQ(frames[i].prev != nullptr, i < c.failing_frame) << what << " frame " << i;
        }
    }
}

TEST(AsyncSimilarityPass, ComparisonFailureStopsAndJoinsTheLoader) {
    struct Case {
        int32_t slots;
        int frames;
        std::size_t failing_pair;
    };
    // With 2 slots and 30 frames the loader is waiting for room when the comparison fails;
    // with 8 slots and 4 frames it has already finished.
    const Case cases[] = {{2, 30, 1}, {3, 30, 10}, {8, 4, 3}};
    TempDir dir;
    const FrameList recording = write_frames(dir, scripted_images(std::string(30, 'M')));
    for (const Case& c : cases) {
        const std::string what = "slots " + std::to_string(c.slots) + ", failing pair " + std::to_string(c.failing_pair);
        FrameList frames(recording.begin(), recording.begin() + c.frames);
        std::atomic<int> decoded{0};
        const auto decode = [&decoded](const FrameRecord& f) {
            ++decoded;
            return flash::load_gray_frame(f);
        };
        std::size_t pair = 0;
        const auto measure = [&](const cv::Mat& prev, const cv::Mat& cur) {
            if (++pair == c.failing_pair) {
                throw std::logic_error("measure failed");
            }
            return pair_similarity(prev, cur);
        };
        EXPECT_THROW(flash::async_similarity_pass(frames, c.slots, decode, measure), std::logic_error)
            << what;
        // The loader stopped: at most the compared frames plus one ring's worth were decoded.
        const auto cap = static_cast<int>(flash::GrayFrameRing::capacity_for(c.slots));
        EXPECT_LE(decoded.load(), std::min(c.frames, static_cast<int>(c.failing_pair) + 1 + cap)) << what;
    }
}

}  // namespace
