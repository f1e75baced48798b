#include "frames/frame_store.hpp"

#include <cstring>

namespace flash {

namespace {

const cv::Size kUnrecorded{-1, -1};

bool in_range(int32_t index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

bool same_content(const cv::Mat& x, const cv::Mat& y) {
    if (x.empty() || y.empty() || x.type() != y.type() || x.size() != y.size()) {
        return false;
    }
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
    if (options_.keep_all_grays && frame.index >= 0) {
        const std::lock_guard<std::mutex> lock(pass_guard_);
        const auto at = static_cast<std::size_t>(frame.index);
        if (grays_.size() <= at) {
            grays_.resize(at + 1);
        }
        cv::Mat& slot = grays_[at];
        if (slot.empty()) {
            // A fresh decode owns its pixels: kept as it is. An unreadable file stays empty
            // and is tried again on the next call.
            slot = images_->gray(frame);
        }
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
    if (options_.remember_recent && same_content(a, phase_a_) && same_content(b, phase_b_)) {
        return phase_result_;
    }
    const PhaseShift result = flash::phase_shift(a, b);
    if (options_.remember_recent) {
        a.copyTo(phase_a_);
        b.copyTo(phase_b_);
        phase_result_ = result;
    }
    return result;
}

std::optional<cv::Size> FrameStore::size_of(const FrameRecord& frame) const {
    const std::lock_guard<std::mutex> lock(pass_guard_);
    if (!in_range(frame.index, sizes_.size()) || sizes_[static_cast<std::size_t>(frame.index)] == kUnrecorded) {
        return std::nullopt;
    }
    return sizes_[static_cast<std::size_t>(frame.index)];
}

std::optional<PhaseShift> FrameStore::drop_correlation(const FrameRecord& earlier, const FrameRecord& later) const {
    if (earlier.index + 1 != later.index) {
        return std::nullopt;
    }
    const std::lock_guard<std::mutex> lock(pass_guard_);
    const auto found = drops_.find(later.index);
    if (found == drops_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::size_t FrameStore::drop_count() const {
    const std::lock_guard<std::mutex> lock(pass_guard_);
    return drops_.size();
}

void FrameStore::record_pass_frame(int32_t index, const cv::Mat& gray) {
    if (index < 0) {
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    const std::lock_guard<std::mutex> lock(pass_guard_);
    if (sizes_.size() <= at) {
        sizes_.resize(at + 1, kUnrecorded);
    }
    sizes_[at] = gray.size();
    if (options_.keep_all_grays && !gray.empty()) {
        if (grays_.size() <= at) {
            grays_.resize(at + 1);
        }
        // Shared, not copied: the pass never writes into a decoded image.
        grays_[at] = gray;
    }
}

void FrameStore::record_drop(int32_t later, const PhaseShift& shift) {
    const std::lock_guard<std::mutex> lock(pass_guard_);
    drops_[later] = shift;
}

void FrameStore::record_summary(int32_t position, const FrameSummary& summary) {
    if (position < 0) {
        return;
    }
    const auto at = static_cast<std::size_t>(position);
    const std::lock_guard<std::mutex> lock(pass_guard_);
    if (summaries_.size() <= at) {
        summaries_.resize(at + 1);
    }
    summaries_[at] = summary;
}

void FrameStore::record_halves_pure_ratio(int32_t position, const HalvesPureRatio& ratios) {
    if (position < 0) {
        return;
    }
    const auto at = static_cast<std::size_t>(position);
    const std::lock_guard<std::mutex> lock(pass_guard_);
    if (halves_.size() <= at) {
        halves_.resize(at + 1);
    }
    halves_[at] = ratios;
}

std::optional<HalvesPureRatio> FrameStore::halves_pure_ratio_at(int32_t position) const {
    const std::lock_guard<std::mutex> lock(pass_guard_);
    if (!in_range(position, halves_.size())) {
        return std::nullopt;
    }
    return halves_[static_cast<std::size_t>(position)];
}

void FrameStore::forget_drops() {
    const std::lock_guard<std::mutex> lock(pass_guard_);
    drops_.clear();
}

std::optional<cv::Mat> FrameStore::recent_gray(const FrameRecord& frame) const {
    for (const KeptGray& k : recent_) {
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
    if (recent_.size() >= kRecentGrays) {
        recent_.pop_front();
    }
    recent_.push_back({frame.index, frame.path, gray});
}

}  // namespace flash
