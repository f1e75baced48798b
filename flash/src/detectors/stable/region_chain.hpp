#pragma once

#include <cstdint>
#include <vector>

#include "metrics/flash_math.hpp"
#include "detectors/stable/region_history.hpp"
#include "flash/flash_params.hpp"
#include "frames/frame_store.hpp"

namespace flash {

// One moment at which a changed area is compared. `first` and `second` are positions in
// the scene's FrameDiff list; measurements use the frame of `first`.
struct ChainEntry {
    int32_t first = -1;
    int32_t second = -1;
    float templ = 1.0f;    // template similarity of the area to the next older moment
    float change = 0.0f;   // share of the area that differs from the next newer moment
    float level = 255.0f;  // dominant gray level of the area
    float pure = 0.0f;     // one-colour share of the area
    int64_t first_time = 0;
    int64_t second_time = 0;
};

// The moments at which `rect` of the frame diffs[current] can be compared: the current
// frame, one moment per selected history entry (newest first), and a tail moment reaching
// back to the last frame that was not still (similarity not above `still`, or the scene's
// first frame). Prunes `history` as select_history does.
std::vector<ChainEntry> build_chain(RegionHistory& history, const std::vector<FrameDiff>& diffs, int32_t current,
                                    const DiffRect& rect, double error_iou, float still);

// Fills templ and change between neighbouring moments (gray frames), and pure and level of
// every moment (colour frames converted to gray), over the area of `rect`. false, with the
// chain only partly measured, when a moment's gray frame is unreadable: an area that cannot
// be compared shows no flash.
bool measure_chain(std::vector<ChainEntry>& chain, const std::vector<FrameDiff>& diffs, const DiffRect& rect,
                   const SimilarityParams& rule, FrameStore& store);

}  // namespace flash
