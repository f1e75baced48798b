#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "pass/pair_similarity.hpp"

namespace flash {

// One frame delivered to the pair pipeline: its gray image (empty when it cannot be
// decoded) or the work that makes it, and an optional task of its own, such as writing the
// frame's image file.
struct PipelineFrame {
    cv::Mat gray;
    // When set, makes the gray image on any worker, so that an ordered feed (a decoder)
    // only decodes and its next frame need not wait for the conversion.
    std::function<cv::Mat()> make_gray;
    std::function<void()> side_task;
    // The frame shows exactly the picture of the frame before it and carries none: it takes
    // that frame's gray image and moments, is not observed, and its pair with that frame is
    // scored once per picture (a further repeat takes the score of the pair before).
    bool repeats_previous = false;
};

// Produces frame i, or nothing once the input has ended.
using PipelineFeed = std::function<std::optional<PipelineFrame>(int32_t i)>;

// Similarity of `cur` to `prev` as stored in FrameRecord::similarity.
using PairScore = std::function<float(const MeasuredFrame& prev, const MeasuredFrame& cur)>;

// Called once per frame as soon as its gray image is there (from any worker); not for a
// frame that repeats the one before it.
using GrayObserver = std::function<void(int32_t i, const cv::Mat& gray)>;

// Extra work on the pair (i-1, i) while both images are still in memory, once the scores
// of the pairs (i-2, i-1) and (i-1, i) are known (`before` is 0 for the pair (0, 1)).
// Called once per pair, from any worker, for different pairs at the same time.
using PairFollowUp = std::function<void(int32_t i, float before, float score, const cv::Mat& prev,
                                        const cv::Mat& cur)>;

struct PairPipelineSettings {
    // Frames in flight at most: fed but not yet compared with both neighbours and not yet
    // through their side task. At least 2.
    int32_t window = 8;
    // true: the feed is called for 0, 1, 2, ... one call at a time (a video decoder);
    // false: calls for different frames may run at the same time (independent files).
    bool ordered_feed = true;
    // Number of frames when known in advance (the feed is then never asked beyond it);
    // -1: feed until it returns nothing, which requires an ordered feed.
    int32_t count = -1;
    // Threads that work, the calling one included; 0 picks the machine's core count.
    int32_t workers = 0;
};

// Feeds frames 0, 1, 2, ... and scores every pair (i-1, i), spreading the feeding, the gray
// conversions and moments of the frames, the side tasks, the scoring and the follow-ups
// (if any) over the workers. Memory stays bounded by the window: a frame leaves it once
// its side task and the follow-ups of both of its pairs are done. Returns one score per
// frame (index 0 holds 0); its size is the number of frames fed. The scores do not depend
// on the scheduling: each pair is scored once, from the same two images. The first
// failure (lowest frame number) is raised after every worker has stopped.
std::vector<float> run_pair_pipeline(const PipelineFeed& feed, const PairScore& score,
                                     const GrayObserver& observe, const PairPipelineSettings& settings,
                                     const PairFollowUp& follow_up = {});

}  // namespace flash
