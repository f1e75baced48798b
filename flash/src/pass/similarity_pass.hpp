#pragma once

#include <opencv2/core.hpp>

#include "flash/frame_record.hpp"

namespace flash {

// Similarity of `cur` to `prev` as stored in FrameRecord::similarity: 0 when either is
// empty or their sizes differ, else template_similarity rounded to three decimals in
// single precision.
float pair_similarity(const cv::Mat& prev, const cv::Mat& cur);

// Links frames[i-1] and frames[i] and stores the pair's similarity in frames[i].
void store_pair(FrameList& frames, std::size_t i, float similarity);

// The plain sequential pass on the calling thread (through load_gray_frame).
void sequential_similarity_pass(FrameList& frames);

}  // namespace flash
