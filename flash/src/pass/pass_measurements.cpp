/*
 * Keeps per-frame measurements in vectors that grow to fit whatever position is recorded, plus a
 * map of drops keyed by the later frame. Getters answer nothing for positions outside what was
 * recorded. repeat_previous copies the entries of the frame before forward through the same record
 * calls.
 */
#include "pass/pass_measurements.hpp"

namespace flash {

namespace {

// Marks a slot that was never recorded, distinct from 0 x 0, which stands for an unreadable frame.
const cv::Size kUnrecorded{-1, -1};

bool in_range(int32_t index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

}  // namespace

std::optional<cv::Size> PassMeasurements::size_of(const FrameRecord& frame) const {
    // Recording index 5 first leaves slots 0 to 4 as kUnrecorded, so asking for any of them gives
    // nothing.
    if (!in_range(frame.index, sizes_.size()) || sizes_[static_cast<std::size_t>(frame.index)] == kUnrecorded) {
        return std::nullopt;
    }
    return sizes_[static_cast<std::size_t>(frame.index)];
}

std::optional<PhaseShift> PassMeasurements::drop_correlation(const FrameRecord& earlier,
                                                             const FrameRecord& later) const {
    // Only neighbours are looked up; earlier 4 and later 6 give nothing even if a drop into 6 was
    // recorded.
    if (earlier.index + 1 != later.index) {
        return std::nullopt;
    }
    const auto found = drops_.find(later.index);
    if (found == drops_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<HalvesPureRatio> PassMeasurements::halves_pure_ratio_at(int32_t position) const {
    if (!in_range(position, halves_.size())) {
        return std::nullopt;
    }
    // The slot itself may be empty, when a later position was recorded first.
    return halves_[static_cast<std::size_t>(position)];
}

void PassMeasurements::record_size(int32_t index, cv::Size size) {
    if (index < 0) {
        return;
    }
    const auto at = static_cast<std::size_t>(index);
    if (sizes_.size() <= at) {
        // Fills any gap with kUnrecorded.
        sizes_.resize(at + 1, kUnrecorded);
    }
    sizes_[at] = size;
}

void PassMeasurements::repeat_previous(int32_t position) {
    // Position 0 has no frame before it to copy.
    if (position <= 0) {
        return;
    }
    const auto before = static_cast<std::size_t>(position - 1);
    if (before < sizes_.size()) {
        record_size(position, sizes_[before]);
    }
    // Copies: recording may grow the lists under a reference.
    if (before < summaries_.size()) {
        const FrameSummary summary = summaries_[before];
        record_summary(position, summary);
    }
    if (before < halves_.size() && halves_[before]) {
        const HalvesPureRatio ratios = *halves_[before];
        record_halves_pure_ratio(position, ratios);
    }
    // Motions are copied only when some were recorded at all; the grid is the previous frame's
    // when valid, else whatever grid this position already holds, else an empty one, and the rest
    // of ContentMotion is default-constructed.
    if (!motions_.empty()) {
        ContentMotion still;
        still.grid = before < motions_.size() && motions_[before].grid.valid()
                         ? motions_[before].grid
                         : (static_cast<std::size_t>(position) < motions_.size()
                                ? motions_[static_cast<std::size_t>(position)].grid
                                : MotionGrid{});
        record_motion(position, std::move(still));
    }
}

void PassMeasurements::record_motion(int32_t position, ContentMotion motion) {
    if (position < 0) {
        return;
    }
    const auto at = static_cast<std::size_t>(position);
    if (motions_.size() <= at) {
        // Positions skipped over get default ContentMotion entries.
        motions_.resize(at + 1);
    }
    motions_[at] = std::move(motion);
}

// A second record for the same later frame overwrites the first.
void PassMeasurements::record_drop(int32_t later, const PhaseShift& shift) { drops_[later] = shift; }

void PassMeasurements::record_summary(int32_t position, const FrameSummary& summary) {
    if (position < 0) {
        return;
    }
    const auto at = static_cast<std::size_t>(position);
    if (summaries_.size() <= at) {
        summaries_.resize(at + 1);
    }
    summaries_[at] = summary;
}

void PassMeasurements::record_halves_pure_ratio(int32_t position, const HalvesPureRatio& ratios) {
    if (position < 0) {
        return;
    }
    const auto at = static_cast<std::size_t>(position);
    if (halves_.size() <= at) {
        halves_.resize(at + 1);
    }
    halves_[at] = ratios;
}

}  // namespace flash
