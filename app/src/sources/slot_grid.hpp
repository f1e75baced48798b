#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace app {

// A variable-rate recording as a constant-rate recorder at `rate` would have recorded the
// screen: slot k, at k × 1000 / rate ms from the first frame, shows the latest frame timed
// at or before it (half an interval of slack, so that a device clock's jitter moves no
// frame to another slot). Frames that a later frame replaces within one slot are never
// shown.
struct SlotGrid {
    double rate = 0.0;
    std::vector<int32_t> frame_of_slot;  // the recording's frame each slot shows; never decreasing
    int32_t frames = 0;                  // frames in the recording

    int32_t slots() const { return static_cast<int32_t>(frame_of_slot.size()); }
    // Slot `slot` shows the same frame as the slot before it.
    bool repeats_previous(int32_t slot) const {
        return slot > 0 && frame_of_slot[static_cast<std::size_t>(slot)] ==
                               frame_of_slot[static_cast<std::size_t>(slot - 1)];
    }
};

// Every frame time (ms from the first frame) lies within a quarter of an interval of
// i × 1000 / rate: the recording is at a constant rate and needs no grid.
bool is_constant_rate(const std::vector<double>& times_ms, double rate);

// How far the grid at `rate` is shifted from the first frame's time (ms, within half an
// interval) when every frame time lies on it within the jitter a device clock has, frames
// that share a time apart, and no two frames fall into one slot; else nothing.
std::optional<double> grid_phase(const std::vector<double>& times_ms, double rate);

// The shortest typical step between one frame and the next (the tenth percentile of the
// steps forward; NaN times and steps that do not advance left out), or nothing without one.
std::optional<double> shortest_typical_step(const std::vector<double>& times_ms);

// The screen's rate, from the frame times (at least two): the lowest of the common screen
// rates (24, 25, 30, 48, 50, 60, 72, 75, 90, 100, 120, 144, 165 and 240 per second, each
// also divided by 1.001 after the whole one) on whose grid every frame lies; where none
// fits, the rate of the shortest typical interval (the tenth percentile of the intervals).
double screen_rate(const std::vector<double>& times_ms);

// The rate a variable-rate recording is analysed at: `fps_option` when above 0, else the
// container's `average_rate` when it is no higher than the highest common screen rate and
// the frames lie on its grid, else the screen's rate.
double analysis_rate(const std::vector<double>& times_ms, double average_rate, double fps_option);

// The most slots a grid may have, and the longest span of frame times it may cover: a
// day, at the highest common screen rate.
constexpr double kMaxGridSpanMs = 24.0 * 3600.0 * 1000.0;
constexpr int64_t kMaxGridSlots = 24LL * 3600 * 240;

// The grid at `rate` over frames at `times_ms` (never decreasing, from 0); it ends with the
// last frame's slot, as a constant-rate recording ends with its last frame (a container's
// duration of the last frame is no help: Matroska gives every frame one default duration).
// Throws std::length_error when the times span more than kMaxGridSpanMs or the grid would
// have more than kMaxGridSlots slots.
SlotGrid slot_grid(const std::vector<double>& times_ms, double rate);

}  // namespace app
