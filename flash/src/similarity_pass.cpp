/*
 * Gives each frame its rounded similarity to the frame before and links neighbours through prev
 * and next; the first frame gets no similarity and no prev.
 */
#include "flash/similarity_pass.hpp"

#include <cmath>

#include "flash/flash_math.hpp"

namespace flash {

float pair_similarity(const cv::Mat& prev, const cv::Mat& cur) {
    if (prev.empty() || cur.empty() || prev.rows != cur.rows || prev.cols != cur.cols) {
        return 0.0f;
    }
    // Empty or differently sized frames score 0; others are rounded to three decimals, e.g.
    // 0.98765 becomes 0.988.
    return std::round(template_similarity(prev, cur) * 1000.0f) / 1000.0f;
}

void store_pair(FrameList& frames, std::size_t i, float similarity) {
    frames[i].similarity = similarity;
    frames[i - 1].next = &frames[i];
    frames[i].prev = &frames[i - 1];
}

void sequential_similarity_pass(FrameList& frames) {
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const cv::Mat a = load_gray_frame(frames[i - 1]);
        const cv::Mat b = load_gray_frame(frames[i]);
        store_pair(frames, i, pair_similarity(a, b));
    }
}

}  // namespace flash
