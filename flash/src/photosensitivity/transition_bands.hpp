#pragma once

#include <cstdint>
#include <vector>

#include "photosensitivity/field_cover.hpp"
#include "photosensitivity/flash_pairing.hpp"
#include "photosensitivity/picture_transitions.hpp"

namespace flash {

// A transition as the broadcast rule counts it: its span and area as a SeenFlash (from
// the first frame that shows it to the frame where it is complete), and its direction.
struct CountedTransition {
    SeenFlash span;
    int32_t direction = 0;  // 1 brighter, -1 darker, 0 both at once
};

// The picture's transitions (ordered by first step) as the broadcast rule counts them:
// changes that overlap in time are one transition of their combined area, whichever way
// each went (an inverting checkerboard of large squares changes once per inversion).
std::vector<CountedTransition> counted_transitions(const std::vector<Transition>& transitions);

// A stretch of the recording in one band, from the start of its first transition counted
// to the end of its last.
struct BandStretch {
    int64_t start_time_ms = 0;
    int64_t end_time_ms = 0;
    std::vector<std::size_t> transitions;  // indices, in order
};

// The bands of the broadcast rule over the recording, the places of the field merged.
struct TransitionBands {
    int32_t max_per_second = 0;
    std::vector<int32_t> per_second;  // per frame: most transitions of one field in the second up to it
    std::vector<BandStretch> warning;   // four to six a second, neither failing nor extended
    std::vector<BandStretch> extended;  // flashing of one field kept up for more than 4 s within 5 s
    std::vector<BandStretch> failing;   // more than six in one second
};

// Counts `transitions` (spans ordered by start frame; frame times from `times_ms`) for
// each place of the field, as flashes are counted: a transition counts for a place whose
// field its area covers a quarter of, and lies in a one-second period when it starts and
// ends in it. A place flashes over the stretches covered by periods that hold four or more
// of its transitions; it flashes for too long when those stretches cover more than 4 s of
// some 5 s, and every stretch that touches such 5 s is extended flashing.
TransitionBands count_transition_bands(const std::vector<SeenFlash>& transitions, const std::vector<int64_t>& times_ms,
                                       const FieldCover& cover);

}  // namespace flash
