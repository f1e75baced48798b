/*
 * Turns the picture's transitions into the broadcast rule's warning, extended and failing bands.
 * counted_transitions first fuses transitions that overlap in frames. count_transition_bands then
 * orders each place's transitions by start time, slides a period from each start, and records
 * stretches where enough transitions both start and end inside it. Flashing stretches are merged
 * per place and tested there for extended flashing. Failing and extended stretches are merged over
 * all places, and the flashing stretches that touch neither become the warning band.
 */
#include "photosensitivity/transition_bands.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "photosensitivity/flash_rate.hpp"
#include "photosensitivity/flash_rule.hpp"

namespace flash {

namespace {

using Stretch = std::pair<int64_t, int64_t>;  // start and end time, ms

// Sorts the stretches and fuses those that overlap or share an edge: (0,10), (10,20) and (30,40)
// become (0,20) and (30,40).
std::vector<Stretch> merged(std::vector<Stretch> stretches) {
    std::sort(stretches.begin(), stretches.end());
    std::vector<Stretch> out;
    for (const Stretch& s : stretches) {
        if (out.empty() || s.first > out.back().second) {
            out.push_back(s);
        } else {
            out.back().second = std::max(out.back().second, s.second);
        }
    }
    return out;
}

int64_t overlap(const Stretch& s, int64_t from, int64_t to) {
    return std::max<int64_t>(0, std::min(s.second, to) - std::max(s.first, from));
}

// The intervals are closed, so sharing a single end point counts as touching.
bool touches(const Stretch& a, const Stretch& b) { return a.first <= b.second && b.first <= a.second; }

// The stretches of one place's flashing that lie in some span of kExtendedSpanMs which
// they cover for more than kExtendedMs. The cover of a span, moved along the recording,
// changes its slope only where a span's edge meets a stretch's edge: the most is at one of
// those positions.
std::vector<Stretch> extended_of(const std::vector<Stretch>& flashing) {
    std::vector<int64_t> starts;
    for (const Stretch& s : flashing) {
        for (const int64_t edge : {s.first, s.second}) {
            starts.push_back(edge);
            starts.push_back(edge - kExtendedSpanMs);
        }
    }
    std::vector<bool> kept(flashing.size(), false);
    // Each candidate span costs a pass over all stretches. The caller merges flashing first, so no
    // overlap is counted twice.
    for (const int64_t from : starts) {
        const int64_t to = from + kExtendedSpanMs;
        int64_t covered = 0;
        for (const Stretch& s : flashing) {
            covered += overlap(s, from, to);
        }
        if (covered > kExtendedMs) {
            for (std::size_t i = 0; i < flashing.size(); ++i) {
                // A stretch that only meets the span at an edge is kept as well.
                kept[i] = kept[i] || touches(flashing[i], {from, to});
            }
        }
    }
    std::vector<Stretch> out;
    for (std::size_t i = 0; i < flashing.size(); ++i) {
        if (kept[i]) {
            out.push_back(flashing[i]);
        }
    }
    return out;
}

}  // namespace

std::vector<CountedTransition> counted_transitions(const std::vector<Transition>& transitions) {
    std::vector<CountedTransition> out;
    for (const Transition& t : transitions) {
        // The input is ordered by first step, so only the last entry can overlap, and a first step
        // equal to its end frame joins it. For example, brighter 3…5 then darker 5…6 give one
        // transition 3…6 with direction 0, and a later 7…8 starts a new one.
        if (!out.empty() && t.first_step <= out.back().span.end_frame) {
            CountedTransition& joined = out.back();
            joined.span.end_frame = std::max(joined.span.end_frame, t.last_step);
            for (std::size_t c = 0; c < joined.span.cells.size(); ++c) {
                joined.span.cells[c] |= t.cells[c];
            }
            if (joined.direction != t.direction) {
                joined.direction = 0;
            }
            continue;
        }
        out.push_back({SeenFlash{t.first_step, t.last_step, t.cells}, t.direction});
    }
    return out;
}

TransitionBands count_transition_bands(const std::vector<SeenFlash>& transitions, const std::vector<int64_t>& times_ms,
                                       const FieldCover& cover) {
    TransitionBands out;
    FlashRateCount rate = count_flash_rate(transitions, times_ms, cover);
    out.max_per_second = rate.max_per_second;
    out.per_second = std::move(rate.per_second);
    // With no transitions, only the rate counts are filled and the bands stay empty.
    if (transitions.empty()) {
        return out;
    }
    // Frame indices map to times through times_ms, so every start and end frame must index into
    // it.
    const auto start_of = [&](std::size_t t) { return times_ms[static_cast<std::size_t>(transitions[t].start_frame)]; };
    const auto end_of = [&](std::size_t t) { return times_ms[static_cast<std::size_t>(transitions[t].end_frame)]; };

    std::vector<std::vector<std::size_t>> at_place(static_cast<std::size_t>(cover.places()));
    std::vector<std::size_t> order(transitions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort keeps the input order among transitions that start at the same time.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return start_of(a) < start_of(b); });
    for (const std::size_t t : order) {
        for (const int32_t place : cover.quarter_places(transitions[t].cells)) {
            at_place[static_cast<std::size_t>(place)].push_back(t);
        }
    }

    std::vector<Stretch> flashing_all, extended_all, failing_all;
    std::vector<bool> flashing_counted(transitions.size(), false), failing_counted(transitions.size(), false);
    for (const std::vector<std::size_t>& list : at_place) {
        // The period that starts with each transition holds those that end within a second.
        std::vector<Stretch> flashing;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const int64_t begin = start_of(list[i]);
            int64_t end = begin;
            int32_t count = 0;
            std::size_t j = i;
            // The scan stops at the first transition that starts after the period. One that starts
            // inside the period but ends after it widens j without being counted or marked.
            for (; j < list.size() && start_of(list[j]) - begin <= kPeriodMs; ++j) {
                if (end_of(list[j]) - begin <= kPeriodMs) {
                    end = std::max(end, end_of(list[j]));
                    ++count;
                }
            }
            if (count < kTransitionsPerSecondWarned) {
                continue;
            }
            // A period that counts more than the allowed number marks its transitions as failing.
            // Its stretch also joins the failing stretches pooled over all places.
            const bool fails = count > kTransitionsPerSecondAllowed;
            for (std::size_t k = i; k < j; ++k) {
                if (end_of(list[k]) - begin <= kPeriodMs) {
                    flashing_counted[list[k]] = true;
                    failing_counted[list[k]] = failing_counted[list[k]] || fails;
                }
            }
            flashing.emplace_back(begin, end);
            if (fails) {
                failing_all.emplace_back(begin, end);
            }
        }
        // Extended flashing is judged per place, on that place's merged stretches, before they are
        // pooled.
        flashing = merged(std::move(flashing));
        const std::vector<Stretch> extended = extended_of(flashing);
        flashing_all.insert(flashing_all.end(), flashing.begin(), flashing.end());
        extended_all.insert(extended_all.end(), extended.begin(), extended.end());
    }

    const auto stretches = [&](const std::vector<Stretch>& found, const std::vector<bool>& counted) {
        std::vector<BandStretch> band;
        for (const Stretch& s : found) {
            BandStretch b{s.first, s.second, {}};
            for (std::size_t t = 0; t < transitions.size(); ++t) {
                // The counted flags are shared by all places, so a stretch lists every counted
                // transition that lies wholly within its times, whichever place counted it, in
                // index order.
                if (counted[t] && start_of(t) >= s.first && end_of(t) <= s.second) {
                    b.transitions.push_back(t);
                }
            }
            band.push_back(std::move(b));
        }
        return band;
    };
    const std::vector<Stretch> failing = merged(std::move(failing_all));
    const std::vector<Stretch> extended = merged(std::move(extended_all));
    std::vector<Stretch> warning;
    for (const Stretch& s : merged(std::move(flashing_all))) {
        const auto worse = [&s](const Stretch& w) { return touches(s, w); };
        // A flashing stretch that touches any failing or extended stretch, even at one edge, is
        // left out of the warning band whole.
        if (std::none_of(failing.begin(), failing.end(), worse) && std::none_of(extended.begin(), extended.end(), worse)) {
            warning.push_back(s);
        }
    }
    out.failing = stretches(failing, failing_counted);
    out.extended = stretches(extended, flashing_counted);
    out.warning = stretches(warning, flashing_counted);
    return out;
}

}  // namespace flash
