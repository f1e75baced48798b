/*
 * Maps frame indices of scenes and findings to places in the run's frame list. FrameLookup is
 * built once from the frames. scene_of_frames and flash_types_of_frames walk each scene's or
 * finding's index range through it to label every place. place_at_or_after and place_at_or_before
 * scan the list for indices the lookup does not find. check_series rejects series that do not have
 * one value per frame.
 */
#include "frame_lookup.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace report {

FrameLookup::FrameLookup(const std::vector<TraceFrame>& frames) : count_(frames.size()) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // When frame i carries index i throughout, a position is the index itself and no map is
        // built. The first mismatch switches to the map.
        if (frames[i].index != static_cast<int32_t>(i)) {
            by_place_ = false;
            break;
        }
    }
    if (!by_place_) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            places_.emplace(frames[i].index, i);  // the first frame of an index wins
        }
    }
}

std::optional<std::size_t> FrameLookup::position(int32_t index) const {
    if (by_place_) {
        if (index < 0 || static_cast<std::size_t>(index) >= count_) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(index);
    }
    const auto it = places_.find(index);
    if (it == places_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::size_t place_at_or_after(const std::vector<TraceFrame>& frames, const FrameLookup& lookup, int32_t index) {
    if (const auto p = lookup.position(index)) {
        return *p;
    }
    // Returns frames.size() when no frame has an index at or above this one, which callers read as
    // having no such frame.
    const auto it =
        std::find_if(frames.begin(), frames.end(), [&](const TraceFrame& f) { return f.index >= index; });
    return static_cast<std::size_t>(it - frames.begin());
}

std::optional<std::size_t> place_at_or_before(const std::vector<TraceFrame>& frames, const FrameLookup& lookup,
                                              int32_t index) {
    if (const auto p = lookup.position(index)) {
        return *p;
    }
    // The test p-- > 0 checks before decrementing, so place 0 is visited and the unsigned counter
    // stops instead of wrapping.
    for (std::size_t p = frames.size(); p-- > 0;) {
        if (frames[p].index <= index) {
            return p;
        }
    }
    return std::nullopt;
}

namespace {

// Calls fn(place) for every frame whose index lies in [first, last]. Walks the index range
// when it is no longer than the frame list, otherwise the frames.
template <typename Fn>
void for_frames_in(const RunTrace& trace, const FrameLookup& lookup, int64_t first, int64_t last, Fn fn) {
    if (last < first) {
        return;
    }
    const auto n = static_cast<int64_t>(trace.frames.size());
    // A scene over indices 10 to 14 in a 1000-frame run makes five lookups. A range wider than the
    // list scans the frames once instead.
    if (last - first < n) {
        for (int64_t i = first; i <= last; ++i) {
            // Indices outside int32 belong to no frame, and casting them would alias another
            // index.
            if (i < INT32_MIN || i > INT32_MAX) {
                continue;
            }
            if (const auto place = lookup.position(static_cast<int32_t>(i))) {
                fn(*place);
            }
        }
        return;
    }
    for (std::size_t p = 0; p < trace.frames.size(); ++p) {
        const int64_t index = trace.frames[p].index;
        if (index >= first && index <= last) {
            fn(p);
        }
    }
}

}  // namespace

std::vector<int> scene_of_frames(const RunTrace& trace, const FrameLookup& lookup) {
    std::vector<int> scene(trace.frames.size(), -1);
    for (std::size_t s = 0; s < trace.scenes.size(); ++s) {
        const Scene& sc = trace.scenes[s];
        // Scene ends are exclusive, so end - 1 is taken in int64 to avoid overflow at INT32_MIN. A
        // frame in two scenes keeps the first.
        for_frames_in(trace, lookup, sc.start, static_cast<int64_t>(sc.end) - 1, [&](std::size_t p) {
            if (scene[p] < 0) {
                scene[p] = static_cast<int>(s);
            }
        });
    }
    return scene;
}

std::vector<std::string> flash_types_of_frames(const RunTrace& trace, const FrameLookup& lookup) {
    std::vector<std::vector<const std::string*>> types(trace.frames.size());
    for (const Finding& f : trace.findings) {
        for_frames_in(trace, lookup, f.start_frame, f.end_frame, [&](std::size_t p) {
            auto& list = types[p];
            // A type is listed once per frame however many findings of it cover that frame.
            // Pointers defer copying until the types are joined.
            const bool seen = std::any_of(list.begin(), list.end(),
                                          [&](const std::string* t) { return *t == f.flash_type; });
            if (!seen) {
                list.push_back(&f.flash_type);
            }
        });
    }
    std::vector<std::string> joined(trace.frames.size());
    for (std::size_t p = 0; p < types.size(); ++p) {
        for (const std::string* t : types[p]) {
            if (!joined[p].empty()) {
                joined[p] += ';';
            }
            joined[p] += *t;
        }
    }
    return joined;
}

void check_series(const RunTrace& trace) {
    for (const Series& s : trace.series) {
        if (s.values.size() != trace.frames.size()) {
            throw std::invalid_argument("series \"" + s.name + "\" has " + std::to_string(s.values.size()) +
                                        " values for " + std::to_string(trace.frames.size()) + " frames");
        }
    }
}

}  // namespace report
