#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "photosensitivity/field_cover.hpp"
#include "photosensitivity/flash_rule.hpp"
#include "photosensitivity/light_grid.hpp"
#include "photosensitivity/run_cutter.hpp"

namespace flash {

// A change of one cell that can make half of a flash: the cell moved one way, beyond the
// noise, in the steps from + 1 … to (a step is a frame and the change from the one before).
struct CellChange {
    int32_t cell = 0;
    int32_t from = 0;
    int32_t to = 0;
    int32_t direction = 0;  // 1 brighter (redder), -1 darker (less red)
};

// What the tracker found over the whole recording.
struct TrackedLight {
    std::optional<FieldCover> cover;  // none when no frame could be measured
    std::vector<CellChange> general;  // cell changes of relative luminance that count
    std::vector<CellChange> red;      // cell changes of the red measure that count
    std::vector<int32_t> breaks;      // frames that broke the recording, in order
    // Per frame: the signed change of mean relative luminance since the frame before, in
    // the field where it changes most; and the largest mean red measure of a field. NaN
    // where there is no value (a frame that cannot be measured; the change also for the
    // first frame and the first after a break).
    std::vector<double> luminance_change;
    std::vector<double> red_measure;
};

// Follows every cell of the frames, in frame order, and keeps the changes that count. The
// first frame measured fixes the frame size; a frame that cannot be measured, or one of
// another size, breaks the recording: changes in progress end at the frame before it.
class LightTracker {
public:
    // `luminance` decides which changes of relative luminance count (the rule's numbers).
    LightTracker(double field_width, double field_height, const LuminanceRule& luminance = {});

    // Frame `position` (0, 1, 2, ... in order) as measured, or nothing.
    void add(int32_t position, const CellLayout* layout, const LightGrid* grid);

    // Ends every change in progress and hands over what was found.
    TrackedLight finish();

private:
    void break_off(int32_t position);
    void start(const CellLayout& layout);

    double field_width_;
    double field_height_;
    LuminanceRule rule_;
    TrackedLight found_;
    // What grows with the recording, kept in small blocks until the end: a growing vector
    // would take a new block of the heap at every doubling, beside the decoded frames.
    std::deque<CellChange> general_;
    std::deque<CellChange> red_;
    std::deque<double> luminance_change_;
    std::deque<double> red_measure_;
    std::vector<RunCutter> luminance_;
    std::vector<RunCutter> redness_;
    // The frame before's luminance per cell, when it was measured; kept in one buffer for
    // the whole run, so that following the frames allocates nothing that outlives a frame.
    std::vector<double> previous_luminance_;
    bool has_previous_ = false;
};

}  // namespace flash
