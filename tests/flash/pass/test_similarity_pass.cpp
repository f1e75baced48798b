#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include <stdexcept>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "flash/frame_feed.hpp"
#include "frames/frame_store.hpp"
#include "metrics/frame_summary.hpp"
#include "pass/similarity_pass.hpp"
#include "frame_fixtures.hpp"
#include "test_support.hpp"

namespace {

using testing_support::block_row;
using testing_support::ramp_gray;
using testing_support::TempDir;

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
        EXPECT_EQ(flash::pair_similarity(c.prev, c.cur, flash::SimilarityParams{}), c.expected) << c.name;
    }
}

TEST(PairSimilarity, IdenticalFramesAreStillWhateverTheCorrelationRoundsTo) {
    // Identical textured frames correlate at exactly 1 or a hair below, depending on
    // OpenCV's rounding; both must be stored as 1, also when an exact 1 counts as a change.
    // Identical flat frames keep 0: a flat template carries no picture to compare.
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
        for (const bool exact_as_change : {false, true}) {
            EXPECT_EQ(flash::pair_similarity(c.image, c.image.clone(), flash::SimilarityParams{exact_as_change}),
                      c.expected)
                << c.name << (exact_as_change ? ", exact match as change" : "");
        }
    }
}

TEST(PairSimilarity, NearIdenticalFramesAtAnExactMatchAreStillUnlessTheOldRuleIsAskedFor) {
    // One pixel one level brighter: OpenCV rounds the correlation to exactly 1, as it does
    // for frames that differ only by encoder noise.
    cv::Mat noise(32, 40, CV_8UC1);
    cv::RNG rng(3);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
    cv::Mat copy;
    for (int k = 0; k < noise.cols && copy.empty(); ++k) {
        cv::Mat candidate = noise.clone();
        candidate.at<uint8_t>(0, k) += 1;
        cv::Mat result;
        cv::matchTemplate(noise, candidate, result, cv::TM_CCOEFF_NORMED);
        if (result.at<float>(0, 0) == 1.0f) {
            copy = candidate;
        }
    }
    ASSERT_FALSE(copy.empty()) << "no near-identical pair correlates at exactly 1";
    EXPECT_EQ(flash::pair_similarity(noise, copy, flash::SimilarityParams{false}), 1.0f);
    EXPECT_EQ(flash::pair_similarity(noise, copy, flash::SimilarityParams{true}), 0.0f);
}

// The frames of a FileFeed delivered the way a video decoder delivers them: in order, one
// call at a time, the count unknown until the end, each frame with a side task.
class OrderedFeed : public flash::FrameFeed {
public:
    explicit OrderedFeed(flash::FrameList frames) : files_(std::move(frames)) {}
    int32_t count() const override { return -1; }
    bool ordered() const override { return true; }
    int64_t timestamp_of(int32_t i) const override { return 1000 + 16 * int64_t{i}; }
    std::optional<flash::FedFrame> fetch(int32_t i, bool with_gray) override {
        if (i != next_++) {
            throw std::logic_error("frames fetched out of order");
        }
        std::optional<flash::FedFrame> fed = files_.fetch(i, with_gray);
        if (fed) {
            fed->side_task = [this] { ++side_tasks; };
        }
        return fed;
    }
    std::atomic<int> side_tasks{0};

private:
    flash::FileFeed files_;
    int32_t next_ = 0;
};

// Unreadable, resized, flat and repeated frames among changing ones.
flash::FrameList awkward_frames(const TempDir& dir) {
    const cv::Mat b = block_row({10, 210, 10, 10});
    return testing_support::write_frames(
        dir, {block_row({210, 10, 10, 10}), b, 255 - b, cv::Mat(), block_row({200, 0, 100, 100}),
              block_row({200, 100, 0, 100}), ramp_gray(8, 30), ramp_gray(8, 30), cv::Mat(8, 32, CV_8UC1, cv::Scalar(7)),
              cv::Mat(8, 32, CV_8UC1, cv::Scalar(7)), b});
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(SimilarityPass, EveryWayOfFeedingGivesWhatTheSequentialPassGives) {
    TempDir dir;
    const flash::FrameList files = awkward_frames(dir);
    flash::FrameList reference = files;
    flash::FrameStore plain_store;
    const flash::PassMeasurements plain_measured =
        flash::sequential_similarity_pass(reference, plain_store, flash::SimilarityParams{});

    struct Way { const char* name; int32_t slots; bool ordered; };
    for (const Way w : {Way{"sequential", 0, false}, Way{"sequential, ordered feed", 1, true},
                        Way{"pipeline of 2", 2, false}, Way{"pipeline of 8", 8, false},
                        Way{"ordered pipeline of 2", 2, true}, Way{"ordered pipeline of 64", 64, true}}) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<flash::FrameFeed> feed;
        OrderedFeed* ordered = nullptr;
        if (w.ordered) {
            auto o = std::make_unique<OrderedFeed>(files);
            ordered = o.get();
            feed = std::move(o);
        } else {
            feed = std::make_unique<flash::FileFeed>(files);
        }
        flash::FrameStore store;
        flash::PassSettings settings;
        settings.io_ring_slots = w.slots;
        const flash::PassResult pass =
            flash::similarity_pass(*feed, store, settings, flash::SimilarityParams{}, flash::WantedMeasurements{true, true});
        const flash::FrameList& frames = pass.frames;
        ASSERT_EQ(frames.size(), files.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_TRUE(same_bits(frames[i].similarity, reference[i].similarity)) << "frame " << i;
            EXPECT_EQ(frames[i].path, files[i].path);
            EXPECT_EQ(frames[i].prev, i == 0 ? nullptr : &frames[i - 1]) << i;
            EXPECT_EQ(frames[i].next, i + 1 == frames.size() ? nullptr : &frames[i + 1]) << i;
            // Only the pass on all cores records sizes; the plain pass leaves every later
            // stage to do all of its work.
            EXPECT_EQ(pass.measured.size_of(frames[i]).has_value(), w.slots >= 2) << i;
            // The pass on all cores also measures what the follow-hand detector reads of
            // every frame: the pure ratios of the file's picture and of its left half.
            const std::optional<flash::HalvesPureRatio> halves =
                pass.measured.halves_pure_ratio_at(static_cast<int32_t>(i));
            ASSERT_EQ(halves.has_value(), w.slots >= 2) << i;
            if (halves) {
                const cv::Mat gray = cv::imread(files[i].path, cv::IMREAD_GRAYSCALE);
                EXPECT_EQ(halves->whole, flash::most_common_color_ratio_gray(gray, 1).ratio) << i;
                ASSERT_EQ(halves->left_half.has_value(), !gray.empty()) << i;
                if (!gray.empty()) {
                    EXPECT_EQ(*halves->left_half,
                              flash::most_common_color_ratio_gray(gray.colRange(0, gray.cols / 2), 1).ratio)
                        << i;
                }
            }
        }
        // Every pass summarizes every frame it decodes, bit for bit alike.
        EXPECT_TRUE(pass.measured.summaries() == plain_measured.summaries());
        if (ordered != nullptr) {
            EXPECT_EQ(ordered->side_tasks.load(), static_cast<int>(files.size()));
        }
    }
    // The reference's summaries are those of the files, by place; the unreadable frame's
    // is absent.
    ASSERT_EQ(plain_measured.summaries().size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_TRUE(plain_measured.summaries()[i] ==
                    flash::summarize_frame(cv::imread(files[i].path, cv::IMREAD_GRAYSCALE)))
            << "frame " << i;
    }
    EXPECT_FALSE(plain_measured.summaries()[3].present);
    // Sanity of the fixture.
    EXPECT_EQ(reference[3].similarity, 0.0f) << "unreadable";
    EXPECT_EQ(reference[6].similarity, 0.0f) << "another size";
    EXPECT_EQ(reference[7].similarity, 1.0f) << "identical textured frames";
    EXPECT_EQ(reference[9].similarity, 0.0f) << "identical flat frames";
}

// Every report of the pass, as the workers deliver them.
class RecordedProgress : public flash::RunProgress {
public:
    void pass_advanced(const flash::PassCount& count) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        counts.push_back(count);
    }
    void stage_started(flash::RunStage) override {}
    std::vector<flash::PassCount> counts;

private:
    std::mutex mutex_;
};

TEST(SimilarityPass, TellsEveryFrameFedAndMeasured) {
    TempDir dir;
    const flash::FrameList files = awkward_frames(dir);
    const auto n = static_cast<int32_t>(files.size());
    struct Way { const char* name; int32_t slots; bool ordered; int32_t last_total; };
    // A feed of unknown length: the plain pass knows the total once all frames are in, the
    // pipeline never does.
    for (const Way w : {Way{"sequential", 0, false, n}, Way{"sequential, ordered feed", 1, true, n},
                        Way{"pipeline of 2", 2, false, n}, Way{"pipeline of 8", 8, false, n},
                        Way{"ordered pipeline of 3", 3, true, -1}}) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<flash::FrameFeed> feed;
        if (w.ordered) {
            feed = std::make_unique<OrderedFeed>(files);
        } else {
            feed = std::make_unique<flash::FileFeed>(files);
        }
        flash::FrameStore store;
        flash::PassSettings settings;
        settings.io_ring_slots = w.slots;
        RecordedProgress progress;
        flash::similarity_pass(*feed, store, settings, flash::SimilarityParams{}, flash::WantedMeasurements{true, true}, &progress);
        ASSERT_FALSE(progress.counts.empty());
        int32_t fed = 0;
        int32_t measured = 0;
        for (const flash::PassCount& c : progress.counts) {
            // A pair is measured only after both of its frames were fed.
            EXPECT_LE(c.measured, c.fed);
            EXPECT_TRUE(c.total == -1 || c.total == n) << c.total;
            EXPECT_NE(c.measured, 1) << "frame 0 counts with the first pair";
            fed = std::max(fed, c.fed);
            measured = std::max(measured, c.measured);
        }
        EXPECT_EQ(fed, n);
        EXPECT_EQ(measured, n);
        EXPECT_EQ(progress.counts.back().total, w.last_total);
        // One report per frame fed and one per pair measured.
        EXPECT_EQ(progress.counts.size(), static_cast<std::size_t>(n + n - 1));
    }
}

// The slots of a variable-rate recording: picture `pictures[i]` of `files` in slot i, a
// slot that shows the picture of the slot before it marked as its repeat and carrying no
// picture, as a video decoder delivers them.
class RepeatingFeed : public flash::FrameFeed {
public:
    RepeatingFeed(const flash::FrameList& files, std::vector<int> pictures)
        : files_(files), pictures_(std::move(pictures)) {}
    int32_t count() const override { return -1; }
    int32_t expected_count() const override { return static_cast<int32_t>(pictures_.size()); }
    bool ordered() const override { return true; }
    int64_t timestamp_of(int32_t i) const override { return 17 * int64_t{i}; }
    std::optional<flash::FedFrame> fetch(int32_t i, bool with_gray) override {
        if (static_cast<std::size_t>(i) >= pictures_.size()) {
            return std::nullopt;
        }
        const flash::FrameRecord& file = files_[static_cast<std::size_t>(pictures_[static_cast<std::size_t>(i)])];
        flash::FedFrame fed;
        fed.record.path = file.path;
        fed.record.index = i;
        fed.record.timestamp_ms = timestamp_of(i);
        if (i > 0 && pictures_[static_cast<std::size_t>(i)] == pictures_[static_cast<std::size_t>(i) - 1]) {
            fed.repeats_previous = true;
            return fed;
        }
        ++decoded;
        if (with_gray) {
            fed.gray = cv::imread(file.path, cv::IMREAD_GRAYSCALE);
        }
        return fed;
    }
    int decoded = 0;

private:
    flash::FrameList files_;
    std::vector<int> pictures_;
};

// A textured page scrolling up 3 pixels a frame under a still bar, one cell drawn blank for a
// frame, and an unreadable frame: the content motion the pass on all cores measures (while the
// threads of the pipeline hand the reduced pictures along) is the plain pass's, frame by frame.
TEST(SimilarityPass, ContentMotionIsThePlainPassesOnEveryWayOfFeeding) {
    TempDir dir;
    cv::Mat page(720, 240, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(page, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(page, page, cv::Size(0, 0), 3.0);
    std::vector<cv::Mat> images;
    for (int i = 0; i < 12; ++i) {
        cv::Mat frame = page.rowRange(3 * i, 3 * i + 360).clone();
        frame.rowRange(0, 24).setTo(cv::Scalar(90));
        if (i == 6) {
            frame(cv::Rect(60, 150, 40, 40)).setTo(cv::Scalar(255));
        }
        images.push_back(i == 9 ? cv::Mat() : frame);
    }
    const flash::FrameList files = testing_support::write_frames(dir, images);
    constexpr int32_t kept_level = 20;
    flash::FrameList reference = files;
    flash::FrameStore plain_store;
    const flash::PassMeasurements plain = flash::sequential_similarity_pass(
        reference, plain_store, flash::SimilarityParams{}, nullptr, kept_level);
    ASSERT_EQ(plain.motions().size(), files.size());
    EXPECT_TRUE(plain.motions()[3].moves()) << "the page scrolls";
    EXPECT_GE(plain.motions()[6].largest, kept_level) << "the blank cell is unexplained";

    for (const int32_t slots : {0, 2, 8}) {
        SCOPED_TRACE(slots);
        flash::FileFeed feed(files);
        flash::FrameStore store;
        flash::PassSettings settings;
        settings.io_ring_slots = slots;
        flash::WantedMeasurements wanted;
        wanted.content_motion_level = kept_level;
        const flash::PassResult pass =
            flash::similarity_pass(feed, store, settings, flash::SimilarityParams{}, wanted);
        ASSERT_EQ(pass.measured.motions().size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_TRUE(pass.measured.motions()[i] == plain.motions()[i]) << "frame " << i;
        }
    }
}

TEST(SimilarityPass, ARepeatedPictureMeasuresAsThePictureFedAgainWithoutBeingDecodedAgain) {
    TempDir dir;
    const flash::FrameList files = awkward_frames(dir);
    // Repeats of a textured, an unreadable and a flat picture, single and in runs, and at
    // the end; frames 6 and 7 are alike without being a repeat.
    const std::vector<int> pictures = {0, 0, 1, 2, 2, 2, 3, 3, 4, 5, 6, 7, 7, 8, 8, 8, 9, 10, 10};
    flash::FrameList expanded;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        flash::FrameRecord r = files[static_cast<std::size_t>(pictures[i])];
        r.index = static_cast<int32_t>(i);
        expanded.push_back(r);
    }
    flash::FrameList reference = expanded;
    flash::FrameStore plain_store;
    const flash::PassMeasurements plain_measured =
        flash::sequential_similarity_pass(reference, plain_store, flash::SimilarityParams{});

    for (const int32_t slots : {2, 3, 8}) {
        for (const bool keep_all : {false, true}) {
            SCOPED_TRACE(::testing::Message() << slots << " slots" << (keep_all ? ", full gray cache" : ""));
            RepeatingFeed feed(files, pictures);
            flash::FrameStore store(flash::FrameStore::Options{keep_all, true});
            flash::PassSettings settings;
            settings.io_ring_slots = slots;
            RecordedProgress progress;
            const flash::PassResult pass = flash::similarity_pass(
                feed, store, settings, flash::SimilarityParams{}, flash::WantedMeasurements{true, true}, &progress);
            ASSERT_EQ(pass.frames.size(), pictures.size());
            EXPECT_EQ(feed.decoded, 11);
            for (std::size_t i = 0; i < pictures.size(); ++i) {
                const flash::FrameRecord& f = pass.frames[i];
                EXPECT_TRUE(same_bits(f.similarity, reference[i].similarity)) << "slot " << i;
                const cv::Mat gray = cv::imread(expanded[i].path, cv::IMREAD_GRAYSCALE);
                EXPECT_EQ(pass.measured.size_of(f), gray.size()) << i;
                const std::optional<flash::HalvesPureRatio> halves =
                    pass.measured.halves_pure_ratio_at(static_cast<int32_t>(i));
                ASSERT_TRUE(halves.has_value()) << i;
                EXPECT_EQ(halves->whole, flash::most_common_color_ratio_gray(gray, 1).ratio) << i;
                const cv::Mat stored = store.gray(f);
                ASSERT_EQ(stored.size(), gray.size()) << i;
                EXPECT_TRUE(gray.empty() || cv::norm(stored, gray, cv::NORM_INF) == 0.0) << i;
            }
            EXPECT_TRUE(pass.measured.summaries() == plain_measured.summaries());
            int32_t measured = 0;
            for (const flash::PassCount& c : progress.counts) {
                measured = std::max(measured, c.measured);
                EXPECT_EQ(c.total, static_cast<int32_t>(pictures.size()));
            }
            EXPECT_EQ(measured, static_cast<int32_t>(pictures.size()));
        }
    }
    EXPECT_EQ(reference[1].similarity, 1.0f) << "a textured picture repeated";
    EXPECT_EQ(reference[14].similarity, 0.0f) << "a flat picture repeated";
}

TEST(SimilarityPass, AFeedErrorLeavesThePass) {
    class Failing : public flash::FrameFeed {
    public:
        int32_t count() const override { return 5; }
        bool ordered() const override { return false; }
        int64_t timestamp_of(int32_t i) const override { return i; }
        std::optional<flash::FedFrame> fetch(int32_t i, bool) override {
            if (i == 3) {
                throw std::runtime_error("frame 3 is gone");
            }
            flash::FedFrame fed;
            fed.record.index = i;
            return fed;
        }
    };
    for (const int32_t slots : {0, 2, 8}) {
        Failing feed;
        flash::FrameStore store;
        flash::PassSettings settings;
        settings.io_ring_slots = slots;
        EXPECT_THROW(flash::similarity_pass(feed, store, settings, flash::SimilarityParams{}, flash::WantedMeasurements{true, true}), std::runtime_error) << slots;
    }
}

}  // namespace
