#pragma once

#include <cstdint>
#include <functional>

#include <opencv2/core.hpp>

#include "baseline/gray_frame_ring.hpp"
#include "flash/frame_record.hpp"

namespace flash {

// Similarity of `cur` to `prev` as stored in FrameRecord::similarity.
using PairMeasure = std::function<float(const cv::Mat& prev, const cv::Mat& cur)>;

// The similarity pass with a loader thread decoding ahead into a GrayFrameRing of
// `ring_slots` slots (at least 2). Writes exactly what sequential_similarity_pass writes.
// A loader error is raised here after the loader has been joined; a failure while
// comparing stops and joins the loader before it leaves the pass.
void async_similarity_pass(FrameList& frames, int32_t ring_slots);

// The same pass with the decoding and the pair measure supplied by the caller.
void async_similarity_pass(FrameList& frames, int32_t ring_slots, const GrayDecoder& decode,
                           const PairMeasure& measure);

}  // namespace flash
