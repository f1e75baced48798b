#include "flash/full_frame/full_frame_detector.hpp"

#include <algorithm>

namespace flash {

namespace {

struct Recording {
    const std::vector<FrameSummary>& summaries;
    const std::vector<int64_t>& timestamps_ms;
    int32_t frames = 0;

    const FrameSummary& operator[](int32_t i) const { return summaries[static_cast<size_t>(i)]; }

    // Whether frame `to` comes at most `limit_ms` after frame `from`; timestamps are the
    // source's, so the difference is taken without overflow.
    bool within(int32_t from, int32_t to, int64_t limit_ms) const {
        const int64_t t0 = timestamps_ms[static_cast<size_t>(from)];
        const int64_t t1 = timestamps_ms[static_cast<size_t>(to)];
        int64_t span = 0;
        if (__builtin_sub_overflow(t1, t0, &span)) {
            return t1 < t0;
        }
        return span <= limit_ms;
    }
};

bool departs(const FrameSummary& a, const FrameSummary& b, const FullFrameFlashParams& p) {
    return comparable(a, b) && departed_share(a, b, p.departure) >= p.screen_share;
}

bool agrees(const FrameSummary& a, const FrameSummary& b, const FullFrameFlashParams& p) {
    return comparable(a, b) && 1.0 - departed_share(a, b, p.departure) >= p.agree_share;
}

bool is_blank(const FrameSummary& s, const FullFrameFlashParams& p) {
    return s.present && uniform_share(s, p.blank_tolerance) >= p.blank_share;
}

// A flash that comes back, starting at `first`: the first frame after the run, or -1.
// Every frame of the run departs from the frame before it and from the frame after it,
// and those two agree.
int32_t returning_run(const Recording& rec, int32_t first, const FullFrameFlashParams& p) {
    const FrameSummary& before = rec[first - 1];
    if (!departs(before, rec[first], p)) {
        return -1;
    }
    for (int32_t after = first + 1; after < rec.frames && rec.within(first, after, p.max_run_ms);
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
int32_t blank_run(const Recording& rec, int32_t first, const FullFrameFlashParams& p) {
    const FrameSummary& before = rec[first - 1];
    if (!is_blank(rec[first], p) || is_blank(before, p)) {
        return -1;
    }
    int32_t after = first + 1;
    while (after < rec.frames && is_blank(rec[after], p)) {
        ++after;
    }
    if (after >= rec.frames || !rec.within(first, after, p.max_run_ms)) {
        return -1;
    }
    for (int32_t k = first; k <= after; ++k) {
        if (!comparable(before, rec[k])) {
            return -1;
        }
    }
    if (content_share(before, rec[first], p.blank_tolerance) < p.content_share ||
        content_share(rec[after], rec[after - 1], p.blank_tolerance) < p.content_share) {
        return -1;
    }
    return after;
}

}  // namespace

std::vector<FullFrameFlash> detect_full_frame_flashes(const std::vector<FrameSummary>& summaries,
                                                      const std::vector<int64_t>& timestamps_ms,
                                                      int32_t start, int32_t end,
                                                      const FullFrameFlashParams& params) {
    const auto frames = static_cast<int32_t>(std::min(summaries.size(), timestamps_ms.size()));
    const Recording rec{summaries, timestamps_ms, frames};
    std::vector<FullFrameFlash> flashes;
    const int32_t stop = std::min(end, frames);
    // The first frame has nothing before it to come back to.
    int32_t first = std::max(start, int32_t{1});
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
        flashes.push_back({first, after, kind});
        // The frame after a run is what the screen came back to: the earliest "before"
        // of a next flash.
        first = after + 1;
    }
    return flashes;
}

std::vector<float> full_frame_change_series(const std::vector<FrameSummary>& summaries,
                                            const FullFrameFlashParams& params) {
    std::vector<float> change(summaries.size(), 0.0f);
    for (size_t i = 1; i < summaries.size(); ++i) {
        change[i] = static_cast<float>(departed_share(summaries[i - 1], summaries[i], params.departure));
    }
    return change;
}

}  // namespace flash
