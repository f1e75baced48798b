/*
 * Turns an ordered list of transitions into flashes in two sweeps. First, each unused transition
 * is paired with the earliest later unused transition that meets all of these: it goes the other
 * way, starts after the first one ends, finishes within kPeriodMs of its start, crosses no break,
 * and shares cells that cover a quarter of the field somewhere. Second, pairs whose first
 * transitions overlap in time and whose second transitions overlap in time merge into one flash
 * with the union of their cells.
 */
#include "photosensitivity/flash_pairing.hpp"

#include <algorithm>
#include <tuple>

#include "photosensitivity/flash_rule.hpp"

namespace flash {

namespace {

struct Pair {
    std::size_t first;
    std::size_t second;
    CellMask cells;
};

bool overlap(const Transition& a, const Transition& b) {
    return a.first_step <= b.last_step && b.first_step <= a.last_step;
}

CellMask both(const CellMask& a, const CellMask& b) {
    CellMask out(a.size(), 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // b must have at least as many entries as a.
        out[i] = a[i] & b[i];
    }
    return out;
}

}  // namespace

std::vector<SeenFlash> pair_transitions(const std::vector<Transition>& transitions, const FieldCover& cover,
                                        const std::function<int64_t(int32_t frame)>& time_ms,
                                        const std::vector<int32_t>& breaks) {
    const auto broken_between = [&breaks](int32_t first, int32_t last) {
        // breaks must be sorted. lower_bound finds the first break at or after first; for example,
        // with breaks {10, 40} the span 12..30 is unbroken because 40 > 30.
        const auto it = std::lower_bound(breaks.begin(), breaks.end(), first);
        return it != breaks.end() && *it <= last;
    };
    std::vector<bool> used(transitions.size(), false);
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < transitions.size(); ++i) {
        if (used[i]) {
            continue;
        }
        const Transition& a = transitions[i];
        const int64_t start = time_ms(a.first_step);
        for (std::size_t j = i + 1; j < transitions.size(); ++j) {
            const Transition& b = transitions[j];
            // Transitions come in time order, so every candidate after this one starts later
            // still, and none can pair.
            if (time_ms(b.first_step) - start > kPeriodMs) {
                break;
            }
            // b.first_step <= a.last_step rejects a partner that starts before this transition has
            // finished.
            if (used[j] || b.direction == a.direction || b.first_step <= a.last_step ||
                time_ms(b.last_step) - start > kPeriodMs || broken_between(a.first_step, b.last_step)) {
                continue;
            }
            CellMask cells = both(a.cells, b.cells);
            if (!cover.covers_quarter(cells)) {
                continue;
            }
            // Both transitions are taken at once, so neither can join a later pair.
            used[i] = used[j] = true;
            pairs.push_back({i, j, std::move(cells)});
            break;
        }
    }

    // Pairs come ordered by their first transition; a pair joins the earliest one whose
    // changes overlap its own in time, both of them.
    std::vector<SeenFlash> flashes;
    std::vector<bool> joined(pairs.size(), false);
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        if (joined[p]) {
            continue;
        }
        const Pair& lead = pairs[p];
        SeenFlash flash{transitions[lead.first].first_step, transitions[lead.second].last_step, lead.cells};
        for (std::size_t q = p + 1; q < pairs.size(); ++q) {
            const Pair& other = pairs[q];
            // Pairs are in order of their first transition, so once one starts after lead's first
            // change ends, no later pair can overlap it.
            if (transitions[other.first].first_step > transitions[lead.first].last_step) {
                break;
            }
            if (joined[q] || !overlap(transitions[lead.first], transitions[other.first]) ||
                !overlap(transitions[lead.second], transitions[other.second])) {
                continue;
            }
            joined[q] = true;
            flash.start_frame = std::min(flash.start_frame, transitions[other.first].first_step);
            flash.end_frame = std::max(flash.end_frame, transitions[other.second].last_step);
            for (std::size_t c = 0; c < flash.cells.size(); ++c) {
                flash.cells[c] |= other.cells[c];
            }
        }
        flashes.push_back(std::move(flash));
    }
    // The sort orders flashes with equal starts by their possibly extended end frames; being
    // stable, it keeps pairing order on exact ties.
    std::stable_sort(flashes.begin(), flashes.end(), [](const SeenFlash& a, const SeenFlash& b) {
        return std::make_tuple(a.start_frame, a.end_frame) < std::make_tuple(b.start_frame, b.end_frame);
    });
    return flashes;
}

}  // namespace flash
