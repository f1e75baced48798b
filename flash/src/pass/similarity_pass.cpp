/*
 * Runs the similarity pass over a frame feed in one of two ways. The first collects every frame,
 * then compares each neighbouring pair from the store's gray images on the calling thread. The
 * second hands feed, observe, score and follow-up callbacks to run_pair_pipeline. In the pipelined
 * path, the observer stores gray images and records per-frame measurements into a PassRecorder,
 * and the follow-up records drop correlations and content motion per pair. When the pipeline
 * returns, repeated frames take their predecessor's measurements, store_pair links the neighbours,
 * and drop records are dropped unless frame indices equal positions.
 */
#include "pass/similarity_pass.hpp"

#include <atomic>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "metrics/content_motion.hpp"
#include "metrics/drop_check.hpp"
#include "metrics/flash_math.hpp"
#include "metrics/frame_summary.hpp"
#include "pass/drop_correlations.hpp"
#include "pass/pair_pipeline.hpp"
#include "pass/pair_similarity.hpp"
#include "pass/pass_recorder.hpp"
#include "pass/reduced_frames.hpp"

namespace flash {

namespace {

// Counts frames fed and pairs measured from any worker and tells `progress` (if any).
class PassCounter {
public:
    // A null progress leaves both counters at zero, and nothing is ever reported.
    PassCounter(RunProgress* progress, int32_t total) : progress_(progress), total_(total) {}

    void fed() {
        if (progress_ != nullptr) {
            const int32_t f = fed_.fetch_add(1, std::memory_order_relaxed) + 1;
            // fed_ and pairs_ are read separately and relaxed, so a report can combine a fresh fed
            // count with a slightly older pair count.
            progress_->pass_advanced({f, measured(pairs_.load(std::memory_order_relaxed)), total_});
        }
    }
    void measured_pair() {
        if (progress_ != nullptr) {
            const int32_t p = pairs_.fetch_add(1, std::memory_order_relaxed) + 1;
            progress_->pass_advanced({fed_.load(std::memory_order_relaxed), measured(p), total_});
        }
    }

private:
    // Frame 0 has no pair of its own; it counts as measured with the first pair.
    static int32_t measured(int32_t pairs) { return pairs > 0 ? pairs + 1 : 0; }

    RunProgress* const progress_;
    const int32_t total_;
    std::atomic<int32_t> fed_{0};
    std::atomic<int32_t> pairs_{0};
};

PassResult pipeline_similarity_pass(FrameFeed& feed, FrameStore& store, int32_t window, const SimilarityParams& rule,
                                    const WantedMeasurements& measures, RunProgress* progress) {
    const int32_t count = feed.count();
    // A negative count (unknown length) starts with an empty list; the feed callback grows it as
    // frames arrive.
    FrameList frames(static_cast<std::size_t>(count > 0 ? count : 0));
    std::vector<char> repeats(frames.size(), 0);  // frames that repeat the one before them
    PassCounter counter(progress, feed.expected_count());
    // Calls for different frames never touch the same record; an ordered feed grows the
    // list one call at a time.
    const PipelineFeed pipeline_feed = [&feed, &frames, &repeats, &counter](int32_t i) -> std::optional<PipelineFrame> {
        std::optional<FedFrame> fed = feed.fetch(i, true);
        if (!fed) {
            return std::nullopt;
        }
        counter.fed();
        const auto at = static_cast<std::size_t>(i);
        if (frames.size() <= at) {
            frames.resize(at + 1);
            repeats.resize(at + 1, 0);
        }
        frames[at] = std::move(fed->record);
        // Frame 0 has no frame before it, so it never counts as a repeat.
        const bool repeat = fed->repeats_previous && i > 0;
        repeats[at] = repeat ? 1 : 0;
        // The pipeline scores a pair that repeats a repeat without a task: counted here.
        if (repeat && repeats[at - 1] != 0) {
            counter.measured_pair();
        }
        return PipelineFrame{std::move(fed->gray), std::move(fed->make_gray), std::move(fed->side_task), repeat};
    };
    PassRecorder recorder;
    ReducedFrames reduced;
    const bool motion = measures.content_motion_level > 0;
    const GrayObserver observe = [&store, &recorder, &measures, &reduced, motion](int32_t i, const cv::Mat& gray) {
        // Only the motion follow-up ever calls reduced.measure, which is what releases entries, so
        // nothing is kept when motion is not wanted.
        if (motion) {
            reduced.keep(gray);
        }
        store.keep_gray(i, gray);
        recorder.record_size(i, gray.size());
        recorder.record_summary(i, summarize_frame(gray));
        if (measures.halves_pure_ratios) {
            recorder.record_halves_pure_ratio(i, halves_pure_ratio(gray));
        }
    };
    PairPipelineSettings settings;
    settings.window = window;
    settings.ordered_feed = feed.ordered();
    settings.count = count;
    PairFollowUp drops;
    if (measures.drop_correlations) {
        const auto time_at = [&feed](int32_t i) { return feed.timestamp_of(i); };
        drops = record_drop_correlations(recorder, [time_at, count](int32_t later) {
            return drop_check_reachable(later, time_at, count);
        });
    }
    // follow_up stays an empty function when neither drop correlations nor motion are wanted.
    PairFollowUp follow_up = drops;
    if (motion) {
        const int32_t level = measures.content_motion_level;
        follow_up = [drops, &recorder, &reduced, level](int32_t i, float before, float score, const cv::Mat& prev,
                                                         const cv::Mat& cur) {
            // drops is empty unless drop correlations were asked for; calling an empty
            // std::function would throw.
            if (drops) {
                drops(i, before, score, prev, cur);
            }
            recorder.record_motion(i, reduced.measure(prev, cur, level));
        };
    }
    const PairScore score = [&counter, &rule](const MeasuredFrame& prev, const MeasuredFrame& cur) {
        const float s = fast_pair_similarity(prev, cur, rule).similarity;
        // The pair is counted only after its score is computed, so progress never runs ahead of
        // the scores.
        counter.measured_pair();
        return s;
    };
    const std::vector<float> scores = run_pair_pipeline(pipeline_feed, score, observe, settings, follow_up);
    // finish is called only after run_pair_pipeline has returned, when no worker can still record.
    PassMeasurements measured = recorder.finish();
    // frames and repeats are cut or grown to the number of scores, so index i means the same frame
    // in all three vectors.
    frames.resize(scores.size());
    repeats.resize(scores.size(), 0);
    // A repeated picture was not observed again: it measures as the frame before it did.
    for (std::size_t i = 1; i < repeats.size(); ++i) {
        if (repeats[i] != 0) {
            measured.repeat_previous(static_cast<int32_t>(i));
            store.repeat_gray(static_cast<int32_t>(i));
        }
    }
    bool positional = true;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i > 0) {
            store_pair(frames, i, scores[i]);
        }
        // positional stays true only if every frame's index equals its position in the list.
        positional = positional && frames[i].index == static_cast<int32_t>(i);
    }
    // Drop correlations are recorded by position and looked up by FrameRecord::index: frames
    // numbered otherwise could meet another pair's record.
    if (!positional) {
        measured.forget_drops();
    }
    return {std::move(frames), std::move(measured)};
}

}  // namespace

// Requires 1 <= i < frames.size(); frame 0 keeps its default similarity and prev link.
void store_pair(FrameList& frames, std::size_t i, float similarity) {
    frames[i].similarity = similarity;
    frames[i - 1].next = &frames[i];
    frames[i].prev = &frames[i - 1];
}

FrameList collect_frames(FrameFeed& feed, RunProgress* progress) {
    PassCounter counter(progress, feed.expected_count());
    FrameList frames;
    // A negative count fetches until the feed returns nothing; otherwise it stops at count or at
    // the first missing frame.
    for (int32_t i = 0; feed.count() < 0 || i < feed.count(); ++i) {
        std::optional<FedFrame> fed = feed.fetch(i, false);
        if (!fed) {
            break;
        }
        // The side task runs inline on this thread before the frame is stored.
        if (fed->side_task) {
            fed->side_task();
        }
        frames.push_back(std::move(fed->record));
        counter.fed();
    }
    return frames;
}

// Measures each neighbouring pair in order and records summaries and optional motion into a local
// PassMeasurements; no sizes, halves ratios or drop correlations are recorded here.
PassMeasurements sequential_similarity_pass(FrameList& frames, FrameStore& store, const SimilarityParams& rule,
                                            RunProgress* progress, int32_t content_motion_level) {
    PassMeasurements measured;
    const auto count = static_cast<int32_t>(frames.size());
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const cv::Mat a = store.gray(frames[i - 1]);
        const cv::Mat b = store.gray(frames[i]);
        // Frame 0's summary is taken with the first pair, so a list of fewer than two frames
        // records no summary.
        if (i == 1) {
            measured.record_summary(0, summarize_frame(a));
        }
        measured.record_summary(static_cast<int32_t>(i), summarize_frame(b));
        if (content_motion_level > 0) {
            measured.record_motion(static_cast<int32_t>(i), measure_pair_motion(a, b, content_motion_level));
        }
        store_pair(frames, i, pair_similarity(a, b, rule));
        if (progress != nullptr) {
            // Reports i + 1 frames measured out of count, the same convention as
            // PassCounter::measured: after pair 1, two frames are done.
            progress->pass_advanced({count, static_cast<int32_t>(i) + 1, count});
        }
    }
    return measured;
}

PassResult similarity_pass(FrameFeed& feed, FrameStore& store, const PassSettings& settings,
                           const SimilarityParams& rule, const WantedMeasurements& measures, RunProgress* progress) {
    // Below two slots, every frame is collected into memory first and the sequential pass measures
    // it.
    if (settings.io_ring_slots < 2) {
        PassResult result{collect_frames(feed, progress), {}};
        result.measured =
            sequential_similarity_pass(result.frames, store, rule, progress, measures.content_motion_level);
        return result;
    }
    return pipeline_similarity_pass(feed, store, settings.io_ring_slots, rule, measures, progress);
}

}  // namespace flash
