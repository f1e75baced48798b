#pragma once

#include <cstdint>
#include <vector>

#include "flash/frame_record.hpp"
#include "metrics/flash_math.hpp"

namespace flash {

// Rectangles in which one frame of a still scene differs from its predecessor, in contour
// order. `prev_diff` is the position of the previous frame's FrameDiff in the scene's list
// (-1 for the scene's first frame).
struct FrameDiff {
    const FrameRecord* frame = nullptr;
    std::vector<DiffRect> rects;
    int32_t prev_diff = -1;
};

// One earlier small change of a still scene. `last` and `origin` are positions in the
// scene's FrameDiff list (positions stay valid while the list is read; pointers into a
// growing list would not).
struct HistoryEntry {
    int32_t last = -1;              // the frame the walk reached while this entry was newest
    std::vector<DiffRect> rects;    // rectangles of the frame where the change began
    int32_t origin = -1;            // the frame where the change began
};

struct RegionHistory {
    int32_t max_age_ms = 500;
    std::vector<HistoryEntry> entries;  // oldest first
    int64_t first_timestamp = 0;        // timestamp of the scene's first frame
};

// Share of the smaller rectangle covered by the other; 0 when they do not overlap (touching
// edges included) or either has no area.
double overlap_ratio(const DiffRect& p, const DiffRect& q);

// Time that decides whether an entry is recent: the origin's timestamp for the newest
// entry, the last frame's timestamp for every other entry.
int64_t reference_time(const RegionHistory& history, const std::vector<FrameDiff>& diffs,
                       std::size_t entry);

// Keeps only the entries whose reference time is earlier than `bound`; the others are
// gone for good.
void prune_history(RegionHistory& history, const std::vector<FrameDiff>& diffs, int64_t bound);

// Entries that may hold an earlier state of `rect` at the frame diffs[current], oldest
// first. Prunes the history to changes older than its maximum age, then looks at the
// ten newest survivors.
std::vector<HistoryEntry> select_history(RegionHistory& history, const std::vector<FrameDiff>& diffs,
                                         int32_t current, const DiffRect& rect, double error_iou);

}  // namespace flash
