/*
 * Keeps the earlier small changes of a still scene and picks the entries whose rectangles may show
 * an earlier state of a given area. Overlap is measured against the smaller rectangle.
 * select_history first prunes by each entry's reference time, then keeps those of the newest ten
 * that overlap enough or begin at time zero, returning copies.
 */
#include "detectors/stable/region_history.hpp"

#include <algorithm>

namespace flash {

namespace {

// At most this many of the newest entries are examined per call.
constexpr std::size_t max_selected_entries = 10;

int64_t timestamp_of(const std::vector<FrameDiff>& diffs, int32_t position) {
    return diffs.at(static_cast<std::size_t>(position)).frame->timestamp_ms;
}

}  // namespace

double overlap_ratio(const DiffRect& p, const DiffRect& q) {
    const double ix0 = std::max(p.left, q.left);
    const double ix1 = std::min(p.right, q.right);
    const double iy0 = std::max(p.top, q.top);
    const double iy1 = std::min(p.bottom, q.bottom);
    if (ix0 > ix1 || iy0 > iy1) {
        return 0.0;
    }
    const double area_p = p.width * p.height;
    const double area_q = q.width * q.height;
    if (area_q <= 0.0 || area_p <= 0.0) {
        return 0.0;
    }
    const double inter = (iy1 - iy0) * (ix1 - ix0);
    // The intersection is divided by the smaller area, so a 10 x 10 and a 20 x 20 sharing 50 give
    // max(0.5, 0.125) = 0.5.
    return std::max(inter / area_p, inter / area_q);
}

int64_t reference_time(const RegionHistory& history, const std::vector<FrameDiff>& diffs,
                       std::size_t entry) {
    const HistoryEntry& e = history.entries.at(entry);
    const bool newest = entry + 1 == history.entries.size();
    return timestamp_of(diffs, newest ? e.origin : e.last);
}

void prune_history(RegionHistory& history, const std::vector<FrameDiff>& diffs, int64_t bound) {
    // Reference times depend on which entry is newest, so all are taken before removing.
    std::vector<HistoryEntry> kept;
    kept.reserve(history.entries.size());
    for (std::size_t i = 0; i < history.entries.size(); ++i) {
        if (reference_time(history, diffs, i) < bound) {
            kept.push_back(std::move(history.entries[i]));
        }
    }
    history.entries = std::move(kept);
}

std::vector<HistoryEntry> select_history(RegionHistory& history, const std::vector<FrameDiff>& diffs,
                                         int32_t current, const DiffRect& rect, double error_iou) {
    // With the current frame at 1000 ms and a maximum age of 500, an entry whose reference time is
    // 400 stays and one at 600 is dropped.
    prune_history(history, diffs, timestamp_of(diffs, current) - history.max_age_ms);
    const std::size_t count = history.entries.size();
    const std::size_t first = count > max_selected_entries ? count - max_selected_entries : 0;
    std::vector<HistoryEntry> selected;
    for (std::size_t i = first; i < count; ++i) {
        const HistoryEntry& e = history.entries[i];
        // Entries that begin at timestamp 0 are selected whatever their rectangles.
        const bool at_time_zero = timestamp_of(diffs, e.origin) == 0;
        const bool overlaps = std::any_of(e.rects.begin(), e.rects.end(), [&](const DiffRect& p) {
            return overlap_ratio(p, rect) > error_iou;
        });
        if (at_time_zero || overlaps) {
            selected.push_back(e);
        }
    }
    return selected;
}

}  // namespace flash
