/*
 * Decodes each frame's file on any worker through the pair pipeline and scores every neighbouring
 * pair, then writes the scores into `frames` only after the pipeline has returned. The observer
 * records each gray image's size and shares it into the cache as soon as it arrives. A follow-up
 * gathers drop correlations only when every frame's index equals its position. Earlier shapes and
 * drops in `measured` are replaced before anything runs.
 */
#include "pass/parallel_similarity_pass.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "frames/gray_decoder.hpp"
#include "pass/pair_pipeline.hpp"
#include "scenes/scene_window_tests.hpp"
#include "pass/similarity_pass.hpp"

namespace flash {

void parallel_similarity_pass(FrameList& frames, int32_t window, GrayCache* cache,
                              PassMeasurements* measured, bool measure_drops) {
    const std::size_t n = frames.size();
    if (n == 0) {
        return;
    }
    FrameShapes* shapes = nullptr;
    if (measured != nullptr) {
        // Replaced, so a second pass over the same measurements keeps no records from the first.
        measured->shapes = FrameShapes(n);
        measured->drops = DropCorrelations();
        shapes = &measured->shapes;
    }
    const FrameFeed feed = [&frames](int32_t i) -> std::optional<FedFrame> {
        FedFrame fed;
        fed.gray = decode_gray_file(frames[static_cast<std::size_t>(i)]);
        return fed;
    };
    // Every call is for a different frame, so the writes never meet.
    const GrayObserver observe = [cache, shapes](int32_t i, const cv::Mat& gray) {
        const auto at = static_cast<std::size_t>(i);
        if (shapes != nullptr && at < shapes->size()) {
            shapes->record(at, gray.size());
        }
        if (cache != nullptr && at < cache->size() && !gray.empty()) {
            // Shared, not copied: the pass never writes into a decoded image.
            cache->entry(at) = gray;
        }
    };
    PairPipelineSettings settings;
    settings.window = window;
    // Each call decodes its own file, so calls for different frames may run at once; the fixed
    // count keeps the feed from being asked past the last frame.
    settings.ordered_feed = false;
    settings.count = static_cast<int32_t>(n);
    std::mutex drops_guard;
    PairFollowUp follow_up;
    // Drop correlations are keyed by FrameRecord::index; the pair pipeline numbers frames by
    // position, so both must agree.
    const bool positional = std::all_of(frames.begin(), frames.end(), [&frames](const FrameRecord& f) {
        // Compares the index with the record's position in the array; frames indexed 0, 1, 3 fail
        // at the third, and no drops are recorded.
        return f.index == &f - frames.data();
    });
    if (measured != nullptr && measure_drops && positional) {
        const auto time_at = [&frames](int32_t i) { return frames[static_cast<std::size_t>(i)].timestamp_ms; };
        const auto count = static_cast<int32_t>(n);
        // The guard is handed over because follow-ups for different pairs run on several workers
        // at the same time.
        follow_up = record_drop_correlations(measured->drops, drops_guard, [time_at, count](int32_t later) {
            return drop_check_reachable(later, time_at, count);
        });
    }
    // If this throws, the loop below never runs, so `frames` stays untouched.
    const std::vector<float> scores = run_pair_pipeline(feed, pair_similarity, observe, settings, follow_up);
    // Starts at 1: frame 0 has no pair, and its score slot holds 0.
    for (std::size_t i = 1; i < n; ++i) {
        store_pair(frames, i, scores[i]);
    }
}

}  // namespace flash
