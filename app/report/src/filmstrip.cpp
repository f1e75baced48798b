#include "filmstrip.hpp"

namespace report {

std::vector<Shot> filmstrip_shots(const Finding& finding, const std::vector<TraceFrame>& frames,
                                  const FrameLookup& lookup, std::size_t max_inside) {
    const std::size_t first = place_at_or_after(frames, lookup, finding.start_frame);
    const auto last = place_at_or_before(frames, lookup, finding.end_frame);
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
            const std::size_t offset = (2 * k * (count - 1) + (m - 1)) / (2 * (m - 1));
            shots.push_back({first + offset, ShotRole::inside});
        }
    }
    if (*last + 1 < frames.size()) {
        shots.push_back({*last + 1, ShotRole::after});
    }
    return shots;
}

}  // namespace report
