#pragma once

#include <cstddef>

#include <opencv2/core.hpp>

#include "flash/flash_params.hpp"
#include "flash/frame_feed.hpp"
#include "flash/frame_record.hpp"
#include "flash/run_progress.hpp"
#include "frames/frame_store.hpp"
#include "pass/pair_similarity.hpp"
#include "pass/pass_measurements.hpp"

namespace flash {

// Links frames[i-1] and frames[i] and stores the pair's similarity in frames[i].
void store_pair(FrameList& frames, std::size_t i, float similarity);

// Every frame of `feed` without its gray image, in order, each one's side task done; each
// frame fetched is told to `progress` when given.
FrameList collect_frames(FrameFeed& feed, RunProgress* progress = nullptr);

// The plain sequential pass on the calling thread: every pair's gray frames from `store`;
// returns every frame's summary, and its content motion when `content_motion_level` is
// above 0 (see WantedMeasurements). It is the reference the pass on all cores must equal.
// Each pair measured is told to `progress` when given.
PassMeasurements sequential_similarity_pass(FrameList& frames, FrameStore& store, const SimilarityParams& rule,
                                            RunProgress* progress = nullptr, int32_t content_motion_level = 0);

// What the pass measures beside the similarities, for the later stages, while each frame is
// in memory anyway.
struct WantedMeasurements {
    // The phase correlations across large drops that segmentation may look at.
    bool drop_correlations = false;
    // Every frame's pure ratios (whole and left half), which the follow-hand detector
    // reads for every frame of its scene.
    bool halves_pure_ratios = false;
    // Above 0: every frame's content motion since the frame before, keeping the cells whose
    // unexplained change reaches this many gray levels (the moving-flash detector's).
    int32_t content_motion_level = 0;
};

// What a similarity pass gives the later stages.
struct PassResult {
    FrameList frames;           // with their similarities and links
    PassMeasurements measured;  // read-only from here on
};

// The similarity pass of a run over every frame of `feed`. With io_ring_slots below 2, all
// frames are collected first and the sequential pass runs (cv::matchTemplate for every
// pair); otherwise frames are fed, compared (fast_pair_similarity) and measured as
// independent tasks on all cores with at most io_ring_slots frames in memory, the
// measurements hold every frame's size and what `measures` asks for, and `store` keeps
// every gray image when it keeps all. Either way the measurements hold every frame's
// summary. The first error (lowest frame) is raised after all workers have stopped.
// `progress`, when given, hears of every frame fed and measured.
PassResult similarity_pass(FrameFeed& feed, FrameStore& store, const PassSettings& settings,
                           const SimilarityParams& rule, const WantedMeasurements& measures,
                           RunProgress* progress = nullptr);

}  // namespace flash
