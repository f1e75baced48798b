/*
 * Picks the frames a filmstrip shows, as places in the run's frame list. filmstrip_shots maps a
 * finding's first and last indices to places through the lookup and samples between them.
 * window_shots does the same for a failing window's flashes. Both leave out frames the run does
 * not have.
 */
#include "filmstrip.hpp"

namespace report {

std::vector<Shot> filmstrip_shots(const Finding& finding, const std::vector<TraceFrame>& frames,
                                  const FrameLookup& lookup, std::size_t max_inside) {
    const std::size_t first = place_at_or_after(frames, lookup, finding.start_frame);
    const auto last = place_at_or_before(frames, lookup, finding.end_frame);
    // When no frame of the run has an index within the finding, the place at or before its end
    // lies below the place at or after its start.
    if (first >= frames.size() || !last || *last < first || max_inside == 0) {
        return {};
    }
    std::vector<Shot> shots;
    if (first > 0) {
        shots.push_back({first - 1, ShotRole::before});
    }
    const std::size_t count = *last - first + 1;
    if (count <= max_inside) {
        for (std::size_t p = first; p <= *last; ++p) {
            shots.push_back({p, ShotRole::inside});
        }
    } else if (max_inside == 1) {
        shots.push_back({first, ShotRole::inside});
    } else {
        // k-th of m samples at k * (count - 1) / (m - 1), rounded to the nearest frame;
        // the samples are distinct because count > m.
        const std::size_t m = max_inside;
        for (std::size_t k = 0; k < m; ++k) {
            // Adding m-1 before dividing by 2(m-1) rounds half up. With count 20 and m 8, k 1
            // gives 45/14 = 3 and k 7 gives 273/14 = 19, the last frame.
            const std::size_t offset = (2 * k * (count - 1) + (m - 1)) / (2 * (m - 1));
            shots.push_back({first + offset, ShotRole::inside});
        }
    }
    if (*last + 1 < frames.size()) {
        shots.push_back({*last + 1, ShotRole::after});
    }
    return shots;
}

std::vector<WindowShot> window_shots(const FlashWindow& window, const FlashCount& count, const FrameLookup& lookup,
                                     std::size_t flashes_shown) {
    std::vector<WindowShot> shots;
    for (std::size_t k = 0; k < window.flashes.size() && k < flashes_shown; ++k) {
        if (window.flashes[k] >= count.flashes.size()) {
            continue;
        }
        const PhotoFlash& f = count.flashes[window.flashes[k]];
        const std::optional<std::size_t> first = lookup.position(f.start_frame);
        if (!first) {
            continue;
        }
        const auto add = [&](std::size_t place, ShotRole role) {
            // A place not beyond the last one added is skipped, so when two flashes touch, their
            // shared frame appears once.
            if (shots.empty() || shots.back().shot.place < place) {
                shots.push_back({{place, role}, f.area});
            }
        };
        if (*first > 0) {
            add(*first - 1, ShotRole::before);
        }
        add(*first, ShotRole::inside);
    }
    return shots;
}

}  // namespace report
