/*
 * Merges per-cell changes into picture-wide transitions. For each direction, a sweep over the
 * steps tracks which cells are moving. A transition lasts while the moving cells cover a quarter
 * of some field, and gathers every cell that moved during it. The transitions of both directions
 * are then ordered by first step, with brighter before darker on ties.
 */
#include "photosensitivity/picture_transitions.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace flash {

namespace {

// The transitions of one direction: a sweep over the steps, adding each change's cell at
// its first step and removing it after its last.
void transitions_one_way(const std::vector<CellChange>& changes, int32_t direction, int32_t frame_count,
                         const FieldCover& cover, std::vector<Transition>& out) {
    // A change from … to moves at steps from + 1 … to, so its cell is added at from + 1 and
    // removed at to + 1. moving counts how many of a cell's changes overlap.
    std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> events;  // step -> (cell, +1 | -1)
    for (const CellChange& c : changes) {
        if (c.direction == direction && c.to > c.from) {
            events[c.from + 1].push_back({c.cell, 1});
            events[c.to + 1].push_back({c.cell, -1});
        }
    }
    const auto cells = static_cast<std::size_t>(cover.layout().cells());
    std::vector<int32_t> moving(cells, 0);
    CellMask mask(cells, 0);
    bool mask_covers = false;
    Transition current;
    bool open = false;
    auto close = [&] {
        if (open) {
            out.push_back(std::move(current));
            open = false;
        }
    };
    auto next_event = events.begin();
    // Step 0 has no frame before it, so the sweep starts at 1.
    for (int32_t step = 1; step < frame_count; ++step) {
        if (next_event == events.end() && !open) {
            break;
        }
        // While no transition is open and no cell moves, the mask cannot change, so the sweep
        // jumps to the next event.
        if (next_event != events.end() && next_event->first > step && !open) {
            step = next_event->first;  // nothing moves until then
            if (step >= frame_count) {
                break;
            }
        }
        if (next_event != events.end() && next_event->first == step) {
            for (const auto& [cell, delta] : next_event->second) {
                moving[static_cast<std::size_t>(cell)] += delta;
                mask[static_cast<std::size_t>(cell)] = moving[static_cast<std::size_t>(cell)] > 0 ? 1 : 0;
            }
            // The cover is tested again only when the mask has changed.
            mask_covers = cover.covers_quarter(mask);
            ++next_event;
        }
        if (!mask_covers) {
            close();
            continue;
        }
        if (!open) {
            // A new transition starts with no cells; it gathers the union of the masks over its
            // steps.
            current = Transition{direction, step, step, CellMask(cells, 0)};
            open = true;
        }
        current.last_step = step;
        for (std::size_t c = 0; c < cells; ++c) {
            current.cells[c] |= mask[c];
        }
    }
    close();
}

}  // namespace

std::vector<Transition> picture_transitions(const std::vector<CellChange>& changes, int32_t frame_count,
                                            const FieldCover& cover) {
    std::vector<Transition> out;
    transitions_one_way(changes, 1, frame_count, cover, out);
    transitions_one_way(changes, -1, frame_count, cover, out);
    // The stable sort keeps the order within each key; −direction puts +1 before −1 at the same
    // step.
    std::stable_sort(out.begin(), out.end(), [](const Transition& a, const Transition& b) {
        return std::make_tuple(a.first_step, -a.direction) < std::make_tuple(b.first_step, -b.direction);
    });
    return out;
}

}  // namespace flash
