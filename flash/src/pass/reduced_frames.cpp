/*
 * Caches a reduced copy of each observed gray frame, keyed by the address of its pixel buffer, so
 * that measure can reuse one reduction for both pairs the picture belongs to. keep fills the
 * cache. measure looks up both frames, releases the earlier one, and hands whatever it found to
 * measure_pair_motion, with an empty Mat for a miss.
 */
#include "pass/reduced_frames.hpp"

#include <utility>

namespace flash {

void ReducedFrames::keep(const cv::Mat& gray) {
    if (gray.empty()) {
        return;
    }
    const MotionGrid grid = motion_grid(gray.cols, gray.rows);
    // Frames too small for a motion grid are never cached, so measure finds nothing for them.
    if (!grid.valid()) {
        return;
    }
    // The reduction is done before taking the lock, so workers do not wait on each other while
    // reducing.
    Kept k{gray, reduce_for_motion(gray, grid)};
    const std::lock_guard<std::mutex> lock(guard_);
    kept_[gray.data] = std::move(k);
}

ContentMotion ReducedFrames::measure(const cv::Mat& prev, const cv::Mat& cur, int32_t kept_level) {
    cv::Mat prev_reduced;
    cv::Mat cur_reduced;
    {
        const std::lock_guard<std::mutex> lock(guard_);
        const auto p = kept_.find(prev.data);
        if (p != kept_.end()) {
            prev_reduced = p->second.reduced;
            // The frames after this pair show other pictures (or this pair's later one).
            if (prev.data != cur.data) {
                kept_.erase(p);
            }
        }
        const auto c = kept_.find(cur.data);
        if (c != kept_.end()) {
            cur_reduced = c->second.reduced;
        }
    }
    return measure_pair_motion(prev, cur, kept_level, prev_reduced, cur_reduced);
}

}  // namespace flash
