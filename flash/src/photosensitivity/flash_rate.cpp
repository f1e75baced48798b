/*
 * Counts flashes per one-second period at each field place, using only the flashes whose cells
 * cover a quarter of that place's field. For each place, every period that starts at a flash and
 * holds more than kFlashesPerSecondAllowed flashes ending within it becomes a failing stretch.
 * Each flash is also spread, through a difference array, over the frames between its end and one
 * period after its start. Each frame keeps its maximum over all places; the stretches of all
 * places are merged and list the counted flashes they contain.
 */
#include "photosensitivity/flash_rate.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "photosensitivity/flash_rule.hpp"

namespace flash {

namespace {

using Stretch = std::pair<int64_t, int64_t>;  // start and end time, ms

// Merges overlapping stretches, ordered by start.
std::vector<Stretch> merged(std::vector<Stretch> stretches) {
    std::sort(stretches.begin(), stretches.end());
    std::vector<Stretch> out;
    for (const Stretch& s : stretches) {
        // Only a strictly later start opens a new stretch, so stretches that merely touch are
        // merged.
        if (out.empty() || s.first > out.back().second) {
            out.push_back(s);
        } else {
            out.back().second = std::max(out.back().second, s.second);
        }
    }
    return out;
}

}  // namespace

FlashRateCount count_flash_rate(const std::vector<SeenFlash>& flashes, const std::vector<int64_t>& times_ms,
                                const FieldCover& cover) {
    FlashRateCount out;
    const std::size_t frames = times_ms.size();
    // per_second always has one entry per frame, even when there are no flashes.
    out.per_second.assign(frames, 0);
    if (flashes.empty()) {
        return out;
    }
    const auto start_of = [&](std::size_t f) { return times_ms[static_cast<std::size_t>(flashes[f].start_frame)]; };
    const auto end_of = [&](std::size_t f) { return times_ms[static_cast<std::size_t>(flashes[f].end_frame)]; };

    // The flashes that count for each place, by start time.
    std::vector<std::vector<std::size_t>> at_place(static_cast<std::size_t>(cover.places()));
    std::vector<std::size_t> order(flashes.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting by start time lets each place's window scan stop at the first flash starting beyond
    // the period.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return start_of(a) < start_of(b); });
    for (const std::size_t f : order) {
        for (const int32_t place : cover.quarter_places(flashes[f].cells)) {
            at_place[static_cast<std::size_t>(place)].push_back(f);
        }
    }

    // Frames by time, for the seconds that end at each frame.
    std::vector<std::size_t> by_time(frames);
    std::iota(by_time.begin(), by_time.end(), std::size_t{0});
    std::stable_sort(by_time.begin(), by_time.end(),
                     [&](std::size_t a, std::size_t b) { return times_ms[a] < times_ms[b]; });
    // sorted_times permits binary search even when frame times are not monotonic; by_time maps
    // each position back to its frame.
    std::vector<int64_t> sorted_times(frames);
    for (std::size_t k = 0; k < frames; ++k) {
        sorted_times[k] = times_ms[by_time[k]];
    }

    std::vector<Stretch> too_many;
    std::vector<bool> counted(flashes.size(), false);
    // The extra entry lets --at_frame[hi] run when hi equals frames.
    std::vector<int32_t> at_frame(frames + 1, 0);
    for (const std::vector<std::size_t>& list : at_place) {
        // The period that starts with each flash holds the flashes that end within a second.
        std::vector<Stretch> here;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const int64_t begin = start_of(list[i]);
            int64_t end = begin;
            int32_t count = 0;
            std::size_t j = i;
            // A flash that starts inside the period but ends after it is skipped in the count, yet
            // still extends j.
            for (; j < list.size() && start_of(list[j]) - begin <= kPeriodMs; ++j) {
                if (end_of(list[j]) - begin <= kPeriodMs) {
                    end = std::max(end, end_of(list[j]));
                    ++count;
                }
            }
            out.max_per_second = std::max(out.max_per_second, count);
            if (count > kFlashesPerSecondAllowed) {
                for (std::size_t k = i; k < j; ++k) {
                    // Only flashes that fit inside an over-limit period are marked; the || keeps a
                    // mark set by another place.
                    counted[list[k]] = counted[list[k]] || end_of(list[k]) - begin <= kPeriodMs;
                }
                here.emplace_back(begin, end);
            }
        }
        here = merged(std::move(here));
        too_many.insert(too_many.end(), here.begin(), here.end());

        // The second up to a frame holds a flash when the frame comes at or after the
        // flash's end and within a second of its start.
        std::size_t lowest = frames;
        std::size_t highest = 0;
        for (const std::size_t f : list) {
            // lo is the first frame at or after the flash's end; hi is one past the last frame at
            // or before its start plus kPeriodMs. For example, with times 0, 40, 80, 120, a flash
            // from 0 to 40 and a 100 ms period, lo = 1 and hi = 3.
            const auto lo = static_cast<std::size_t>(
                std::lower_bound(sorted_times.begin(), sorted_times.end(), end_of(f)) - sorted_times.begin());
            const auto hi = static_cast<std::size_t>(
                std::upper_bound(sorted_times.begin(), sorted_times.end(), start_of(f) + kPeriodMs) -
                sorted_times.begin());
            if (lo < hi) {
                ++at_frame[lo];
                --at_frame[hi];
                lowest = std::min(lowest, lo);
                highest = std::max(highest, hi);
            }
        }
        int32_t running = 0;
        // The prefix sum over lowest..highest turns the differences into counts and clears each
        // entry, so the array is zero again for the next place.
        for (std::size_t k = lowest; k < highest; ++k) {
            running += at_frame[k];
            at_frame[k] = 0;
            int32_t& best = out.per_second[by_time[k]];
            best = std::max(best, running);
        }
        if (highest > 0) {
            // The loop stops before highest, so that entry's decrement is cleared here.
            at_frame[highest] = 0;
        }
    }
    for (const Stretch& s : merged(std::move(too_many))) {
        TooManyFlashes stretch{s.first, s.second, {}};
        for (std::size_t f = 0; f < flashes.size(); ++f) {
            // A flash is listed only if some place counted it and it lies wholly inside the merged
            // stretch.
            if (counted[f] && start_of(f) >= s.first && end_of(f) <= s.second) {
                stretch.flashes.push_back(f);
            }
        }
        out.failing.push_back(std::move(stretch));
    }
    return out;
}

}  // namespace flash
