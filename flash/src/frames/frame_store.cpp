/*
 * Serves the run's pictures through FrameImages, with up to three layers of memory chosen by
 * Options at construction. The first is a mutex-guarded full gray cache by frame index, which the
 * pass's workers fill. The second is a short queue of the last decoded grays, matched by index and
 * path. The third is the last phase correlation, together with copies of its inputs. gray tries
 * the full cache first, then the recent queue, then a fresh decode.
 */
#include "frames/frame_store.hpp"

#include <cstring>

namespace flash {

namespace {

bool same_content(const cv::Mat& x, const cv::Mat& y) {
    // Empty images never match, so the first phase_shift call, made while phase_a_ is still empty,
    // always computes.
    if (x.empty() || y.empty() || x.type() != y.type() || x.size() != y.size()) {
        return false;
    }
    // Rows are compared one by one because a Mat may be a view with padding between rows, and
    // row_bytes covers only the pixels.
    const std::size_t row_bytes = x.cols * x.elemSize();
    for (int r = 0; r < x.rows; ++r) {
        if (std::memcmp(x.ptr(r), y.ptr(r), row_bytes) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

FrameStore::FrameStore(Options options)
    : options_(options), own_images_(std::make_unique<FileImages>()), images_(own_images_.get()) {}

cv::Mat FrameStore::gray(const FrameRecord& frame) {
    // A negative index cannot address the cache, so such frames fall through to the recent queue
    // or a decode.
    if (options_.keep_all_grays && frame.index >= 0) {
        const std::lock_guard<std::mutex> lock(grays_guard_);
        const auto at = static_cast<std::size_t>(frame.index);
        // The cache grows on demand up to the largest index requested.
        if (grays_.size() <= at) {
            grays_.resize(at + 1);
        }
        cv::Mat& slot = grays_[at];
        if (slot.empty()) {
            // A fresh decode owns its pixels: kept as it is. An unreadable file stays empty
            // and is tried again on the next call.
            slot = images_->gray(frame);
        }
        // The returned Mat shares the slot's pixels.
        return slot;
    }
    if (options_.remember_recent) {
        if (std::optional<cv::Mat> kept = recent_gray(frame)) {
            return *kept;
        }
    }
    cv::Mat decoded = images_->gray(frame);
    if (options_.remember_recent) {
        keep_recent_gray(frame, decoded);
    }
    return decoded;
}

cv::Mat FrameStore::color(const FrameRecord& frame) { return images_->color(frame); }

PhaseShift FrameStore::phase_shift(const cv::Mat& a, const cv::Mat& b) {
    // Content is compared rather than identity, so a fresh decode of the same two frames still
    // reuses the result.
    if (options_.remember_recent && same_content(a, phase_a_) && same_content(b, phase_b_)) {
        return phase_result_;
    }
    const PhaseShift result = flash::phase_shift(a, b);
    if (options_.remember_recent) {
        // The inputs are copied deeply, so later writes by the caller into `a` or `b` cannot alter
        // the remembered pair.
        a.copyTo(phase_a_);
        b.copyTo(phase_b_);
        phase_result_ = result;
    }
    return result;
}

void FrameStore::keep_gray(int32_t index, const cv::Mat& gray) {
    if (!options_.keep_all_grays || index < 0 || gray.empty()) {
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    const std::lock_guard<std::mutex> lock(grays_guard_);
    if (grays_.size() <= at) {
        grays_.resize(at + 1);
    }
    // Shared, not copied: the pass never writes into a decoded image.
    grays_[at] = gray;
}

void FrameStore::repeat_gray(int32_t index) {
    const std::lock_guard<std::mutex> lock(grays_guard_);
    // Index 0 has no earlier frame whose picture it could repeat.
    if (!options_.keep_all_grays || index <= 0 || static_cast<std::size_t>(index) > grays_.size()) {
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    if (grays_.size() <= at) {
        grays_.resize(at + 1);
    }
    // The slot now shares pixels with the previous frame's slot.
    grays_[at] = grays_[at - 1];
}

std::optional<cv::Mat> FrameStore::recent_gray(const FrameRecord& frame) const {
    for (const KeptGray& k : recent_) {
        // Both index and path must match.
        if (k.index == frame.index && k.path == frame.path) {
            return k.image;
        }
    }
    return std::nullopt;
}

void FrameStore::keep_recent_gray(const FrameRecord& frame, const cv::Mat& gray) {
    if (gray.empty()) {
        return;
    }
    // The oldest entry is dropped first, so the queue holds at most kRecentGrays, which is 4.
    if (recent_.size() >= kRecentGrays) {
        recent_.pop_front();
    }
    recent_.push_back({frame.index, frame.path, gray});
}

}  // namespace flash
