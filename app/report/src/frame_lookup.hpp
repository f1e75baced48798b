#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/run_record.hpp"

namespace report {

// Finds a frame's place in the run's frame list from its index. Frames are normally
// numbered by their place; any other numbering still resolves.
class FrameLookup {
public:
    explicit FrameLookup(const std::vector<TraceFrame>& frames);

    std::optional<std::size_t> position(int32_t index) const;

private:
    bool by_place_ = true;
    std::size_t count_ = 0;
    std::unordered_map<int32_t, std::size_t> places_;
};

// The place of the first frame whose index is at least `index`, for frames in recording
// order; the frame count when there is none.
std::size_t place_at_or_after(const std::vector<TraceFrame>& frames, const FrameLookup& lookup, int32_t index);

// The place of the last frame whose index is at most `index`, or nothing.
std::optional<std::size_t> place_at_or_before(const std::vector<TraceFrame>& frames, const FrameLookup& lookup,
                                              int32_t index);

// For every frame (by place) the number of the first scene that holds it, or -1.
std::vector<int> scene_of_frames(const RunTrace& trace, const FrameLookup& lookup);

// For every frame (by place) the types of the findings that cover it, in finding order,
// each type once, joined by ';'.
std::vector<std::string> flash_types_of_frames(const RunTrace& trace, const FrameLookup& lookup);

// Throws std::invalid_argument unless every series has one value per frame.
void check_series(const RunTrace& trace);

}  // namespace report
