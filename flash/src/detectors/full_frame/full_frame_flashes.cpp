#include "detectors/full_frame/full_frame_flashes.hpp"

#include <algorithm>

namespace flash {

namespace {

// Most frames a run may hold, whatever the timestamps say. Sources without usable times
// give every frame the same timestamp, which would let a run, and the search for one,
// grow with the recording; no blink lasts this many frames (333 ms at 720 frames per
// second).
constexpr int32_t kMaxRunFrames = 240;

struct Recording {
    const std::vector<FrameSummary>& summaries;
    const FrameList& records;
    int32_t frames = 0;

    const FrameSummary& operator[](int32_t i) const { return summaries[static_cast<size_t>(i)]; }

    // Time from frame `from` to frame `to` in `out`; false when it does not fit in int64
    // (timestamps are the source's, so any value may come).
    bool span(int32_t from, int32_t to, int64_t& out) const {
        return !__builtin_sub_overflow(records[static_cast<size_t>(to)].timestamp_ms,
                                       records[static_cast<size_t>(from)].timestamp_ms, &out);
    }

    // Whether frame `to` comes at most `limit_ms` after frame `from`.
    bool within(int32_t from, int32_t to, int64_t limit_ms) const {
        int64_t t = 0;
        if (!span(from, to, t)) {
            return records[static_cast<size_t>(to)].timestamp_ms < records[static_cast<size_t>(from)].timestamp_ms;
        }
        return t <= limit_ms;
    }

    // The earliest frame (at least 1) from which a run of at most `limit_ms` could still
    // reach `start`, stepping back only while time runs forward.
    int32_t reach_back(int32_t start, int64_t limit_ms) const {
        int32_t first = start;
        int64_t t = 0;
        while (first > 1 && start - first < kMaxRunFrames && span(first - 1, start, t) && t >= 0 &&
               t <= limit_ms) {
            --first;
        }
        return first;
    }
};

bool departs(const FrameSummary& a, const FrameSummary& b, const FullFrameParams& p) {
    return comparable(a, b) && departed_share(a, b, p.full_flash_departure) >= p.full_flash_screen_share;
}

bool agrees(const FrameSummary& a, const FrameSummary& b, const FullFrameParams& p) {
    return comparable(a, b) && 1.0 - departed_share(a, b, p.full_flash_departure) >= p.full_flash_agree_share;
}

bool is_blank(const FrameSummary& s, const FullFrameParams& p) {
    return s.present && uniform_share(s, p.full_flash_blank_tolerance) >= p.full_flash_blank_share;
}

// A flash that comes back, starting at `first`: the first frame after the run, or -1.
// Every frame of the run departs from the frame before it and from the frame after it,
// and those two agree.
int32_t returning_run(const Recording& rec, int32_t first, const FullFrameParams& p) {
    const FrameSummary& before = rec[first - 1];
    if (!departs(before, rec[first], p)) {
        return -1;
    }
    for (int32_t after = first + 1; after < rec.frames && after - first <= kMaxRunFrames &&
                                    rec.within(first, after, p.full_flash_max_run_ms);
         ++after) {
        if (after - 1 > first && !departs(before, rec[after - 1], p)) {
            return -1;
        }
        if (agrees(before, rec[after], p)) {
            for (int32_t k = first; k < after; ++k) {
                if (!departs(rec[after], rec[k], p)) {
                    return -1;
                }
            }
            return after;
        }
    }
    return -1;
}

// A blank run starting at `first`: the first frame after it, or -1. The run is every blank
// frame from `first` on; the frames around it are not blank and show, on a share of the
// screen, content that the blank next to them does not.
int32_t blank_run(const Recording& rec, int32_t first, const FullFrameParams& p) {
    const FrameSummary& before = rec[first - 1];
    if (!is_blank(rec[first], p) || is_blank(before, p)) {
        return -1;
    }
    int32_t after = first + 1;
    while (after < rec.frames && after - first <= kMaxRunFrames && is_blank(rec[after], p)) {
        ++after;
    }
    if (after >= rec.frames || after - first > kMaxRunFrames || !rec.within(first, after, p.full_flash_max_run_ms)) {
        return -1;
    }
    for (int32_t k = first; k <= after; ++k) {
        if (!comparable(before, rec[k])) {
            return -1;
        }
    }
    if (content_share(before, rec[first], p.full_flash_blank_tolerance) < p.full_flash_content_share ||
        content_share(rec[after], rec[after - 1], p.full_flash_blank_tolerance) < p.full_flash_content_share) {
        return -1;
    }
    return after;
}

}  // namespace

std::vector<FullFrameFlash> detect_full_frame_flashes(const std::vector<FrameSummary>& summaries,
                                                      const FrameList& frames, int32_t start, int32_t end,
                                                      const FullFrameParams& params) {
    const auto count = static_cast<int32_t>(std::min(summaries.size(), frames.size()));
    const Recording rec{summaries, frames, count};
    std::vector<FullFrameFlash> flashes;
    const int32_t stop = std::min(end, count);
    // The first frame has nothing before it to come back to.
    const int32_t from = std::max(start, int32_t{1});
    if (from >= stop) {
        return flashes;
    }
    int32_t first = rec.reach_back(from, params.full_flash_max_run_ms);
    while (first < stop) {
        if (!rec[first - 1].present || !rec[first].present) {
            ++first;
            continue;
        }
        FullFrameFlashKind kind = FullFrameFlashKind::Return;
        int32_t after = returning_run(rec, first, params);
        if (after < 0) {
            kind = FullFrameFlashKind::Blank;
            after = blank_run(rec, first, params);
        }
        if (after < 0) {
            ++first;
            continue;
        }
        if (first >= from) {
            flashes.push_back({first, after, kind});
        }
        // The frame after a run is what the screen came back to: the earliest "before"
        // of a next flash.
        first = after + 1;
    }
    return flashes;
}

}  // namespace flash
