/*
 * Feeds each frame's cell grid, in order, to one RunCutter per cell for luminance and one for red,
 * and keeps the runs that pass the general or red test as CellChanges. For each frame it also
 * records the largest mean red measure of a field and the signed field-mean luminance change of
 * largest size. A missing frame, or one of another layout, ends every run in progress and clears
 * the previous frame. finish does the same a last time, then moves the collected deques into the
 * result.
 */
#include "photosensitivity/light_tracker.hpp"

#include <cmath>
#include <limits>

#include "photosensitivity/flash_rule.hpp"

namespace flash {

namespace {

// Marks frames without a value; each add pads with it before filling in what was measured.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

template <typename Counts>
void keep_if(const std::optional<CellRun>& run, const Counts& counts, int32_t cell, std::deque<CellChange>& out) {
    // A change that only crept shows in no step: it cannot be half of a flash.
    if (run && run->first_step >= 0 && counts(*run)) {
        // from is the frame before the first step, because a step is the change from the frame
        // before it. For example, steps 5 … 7 give from 4 and to 7.
        out.push_back({cell, run->first_step - 1, run->last_step, run->direction()});
    }
}

}  // namespace

LightTracker::LightTracker(double field_width, double field_height, const LuminanceRule& luminance)
    : field_width_(field_width), field_height_(field_height), rule_(luminance) {}

void LightTracker::start(const CellLayout& layout) {
    // The first measured layout fixes the cover and the number of cutters for the rest of the run.
    found_.cover.emplace(layout, field_cells(layout, field_width_, field_height_));
    const auto cells = static_cast<std::size_t>(layout.cells());
    luminance_.assign(cells, RunCutter(rule_.noise()));
    redness_.assign(cells, RunCutter(kRedNoise));
}

void LightTracker::break_off(int32_t position) {
    // finish passes −1, so the end of the recording is not recorded as a break.
    if (position >= 0) {
        found_.breaks.push_back(position);
    }
    const auto general = [this](const CellRun& run) { return general_change(run, rule_); };
    for (std::size_t c = 0; c < luminance_.size(); ++c) {
        const auto cell = static_cast<int32_t>(c);
        keep_if(luminance_[c].finish(), general, cell, general_);
        keep_if(redness_[c].finish(), &red_change, cell, red_);
    }
    // Without this, the next frame's luminance change would be measured across the break.
    has_previous_ = false;
}

void LightTracker::add(int32_t position, const CellLayout* layout, const LightGrid* grid) {
    luminance_change_.resize(static_cast<std::size_t>(position) + 1, kNone);
    red_measure_.resize(static_cast<std::size_t>(position) + 1, kNone);
    // Tracking starts at the first frame with a grid, whatever frames came before it.
    if (grid != nullptr && layout != nullptr && !found_.cover) {
        start(*layout);
    }
    // The null tests come first, so cover is only read once start has set it. Another layout
    // breaks off the runs but keeps the first layout, so later frames of the first size are
    // followed again.
    if (grid == nullptr || layout == nullptr || !(*layout == found_.cover->layout())) {
        break_off(position);
        return;
    }
    const auto general = [this](const CellRun& run) { return general_change(run, rule_); };
    for (std::size_t c = 0; c < luminance_.size(); ++c) {
        const auto cell = static_cast<int32_t>(c);
        keep_if(luminance_[c].add({position, grid->luminance[c], false}), general, cell, general_);
        keep_if(redness_[c].add({position, grid->red[c], grid->saturated_red[c] != 0}), red_change, cell, red_);
    }
    const FieldCover& cover = *found_.cover;
    double reddest = 0.0;
    for (const double m : cover.field_means(grid->red)) {
        reddest = std::max(reddest, m);
    }
    red_measure_.back() = reddest;
    if (has_previous_) {
        std::vector<double> change(grid->luminance.size());
        for (std::size_t c = 0; c < change.size(); ++c) {
            change[c] = grid->luminance[c] - previous_luminance_[c];
        }
        double most = 0.0;
        // Keeps the signed mean of largest magnitude, with the first one kept on ties. For
        // example, means of −0.3 and 0.2 give −0.3.
        for (const double m : cover.field_means(change)) {
            if (std::fabs(m) > std::fabs(most)) {
                most = m;
            }
        }
        luminance_change_.back() = most;
    }
    // assign reuses the buffer's capacity, so it allocates nothing after the first frame.
    previous_luminance_.assign(grid->luminance.begin(), grid->luminance.end());
    has_previous_ = true;
}

TrackedLight LightTracker::finish() {
    break_off(-1);
    found_.general.assign(general_.begin(), general_.end());
    found_.red.assign(red_.begin(), red_.end());
    found_.luminance_change.assign(luminance_change_.begin(), luminance_change_.end());
    found_.red_measure.assign(red_measure_.begin(), red_measure_.end());
    return std::move(found_);
}

}  // namespace flash
