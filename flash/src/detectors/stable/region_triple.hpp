#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "detectors/stable/region_chain.hpp"
#include "flash/flash_params.hpp"
#include "frames/frame_store.hpp"
#include "metrics/flash_math.hpp"

namespace flash {

// The classifier's view of one changed area at three moments: older (0), middle (1) and
// current (2).
struct RegionTriple {
    ChainEntry older;
    ChainEntry middle;
    ChainEntry current;
    // The scene's FrameDiff list the moments point into (for counting frames back);
    // it outlives the triple.
    const std::vector<FrameDiff>* diffs = nullptr;
    DiffRect rect;
    int64_t span_ms = 0;
    std::array<float, 3> similarity{};  // stored frame similarity of each moment's second frame
    std::array<float, 3> templ{};
    std::array<float, 3> level{};
    std::array<float, 3> pure{};
    float older_global_pure = 0.0f;
    double rect_area_ratio = 0.0;
    double phase_older_middle = 0.0;
    double phase_middle_current = 0.0;
    double template_full = 0.0;
};

// Measures the three moments; their gray frames must be readable.
RegionTriple make_triple(const ChainEntry& older, const ChainEntry& middle, const ChainEntry& current,
                         const DiffRect& rect, const std::vector<FrameDiff>& diffs, const SimilarityParams& rule,
                         FrameStore& store);

}  // namespace flash
