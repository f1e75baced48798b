#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include <opencv2/core.hpp>

#include "metrics/content_motion.hpp"

namespace flash {

// The reduced frames of the content motion, made once per picture when the pass observes
// it, instead of once for each of its two pairs. A picture is kept (with its gray frame, so
// that its pixels cannot be reused by another) until the pair after it is measured; one
// that is not there when a pair needs it is reduced again, so the records never depend on
// the order in which the workers go. Safe for several workers at once.
class ReducedFrames {
public:
    // The pass observed `gray`.
    void keep(const cv::Mat& gray);
    // The content motion of the pair, as measure_pair_motion gives it.
    ContentMotion measure(const cv::Mat& prev, const cv::Mat& cur, int32_t kept_level);

private:
    struct Kept {
        cv::Mat gray;
        cv::Mat reduced;
    };
    std::mutex guard_;
    std::map<const uint8_t*, Kept> kept_;  // by the gray frame's pixels
};

}  // namespace flash
