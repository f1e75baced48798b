/*
 * Keeps a small per-thread memo of decoded gray frames, found by frame index and path, and of the
 * last phase correlation, found by exact image content. A RecentResultsScope puts a memo in a
 * thread-local pointer and restores the previous one when it ends, so scopes nest. current() hands
 * callers whichever memo is installed, or nullptr.
 */
#include "frames/recent_results.hpp"

#include <cstring>

namespace flash {

namespace {

thread_local RecentResults* current_memo = nullptr;

bool same_content(const cv::Mat& x, const cv::Mat& y) {
    if (x.empty() || y.empty() || x.type() != y.type() || x.size() != y.size()) {
        return false;
    }
    // Compared row by row through ptr(r), so any padding between the rows of a non-continuous view
    // is never compared.
    const std::size_t row_bytes = x.cols * x.elemSize();
    for (int r = 0; r < x.rows; ++r) {
        if (std::memcmp(x.ptr(r), y.ptr(r), row_bytes) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<cv::Mat> RecentResults::gray(const FrameRecord& frame) const {
    for (const KeptGray& k : grays_) {
        // A hit needs both the index and the path to match, so the same index from another file is
        // a miss.
        if (k.index == frame.index && k.path == frame.path) {
            return k.image;
        }
    }
    return std::nullopt;
}

void RecentResults::keep_gray(const FrameRecord& frame, const cv::Mat& gray) {
    // With zero slots nothing is ever kept, and gray() always returns nothing.
    if (frame_slots_ == 0 || gray.empty()) {
        return;
    }
    // When full, the oldest entry goes first: with the default four slots, a fifth keep drops the
    // first one kept.
    if (grays_.size() >= frame_slots_) {
        grays_.pop_front();
    }
    grays_.push_back({frame.index, frame.path, gray});
}

std::optional<PhaseShift> RecentResults::phase(const cv::Mat& a, const cv::Mat& b) const {
    if (same_content(a, phase_a_) && same_content(b, phase_b_)) {
        return phase_result_;
    }
    return std::nullopt;
}

void RecentResults::keep_phase(const cv::Mat& a, const cv::Mat& b, const PhaseShift& result) {
    a.copyTo(phase_a_);
    b.copyTo(phase_b_);
    phase_result_ = result;
}

RecentResults* RecentResults::current() { return current_memo; }

RecentResultsScope::RecentResultsScope(RecentResults* memo) : previous_(current_memo) {
    current_memo = memo;
}

RecentResultsScope::~RecentResultsScope() { current_memo = previous_; }

}  // namespace flash
