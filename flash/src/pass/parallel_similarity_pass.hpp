#pragma once

#include <cstdint>

#include "flash/frame_record.hpp"
#include "frames/gray_cache.hpp"
#include "pass/pass_measurements.hpp"

namespace flash {

// The similarity pass on all cores: frames are decoded from their files and pairs compared
// as independent tasks, with at most `window` (at least 2) decoded frames in memory.
// Writes exactly what sequential_similarity_pass writes. Fills `cache` (may be null) with
// every decodable frame and `measured` (may be null) with every frame's size and, when
// `measure_drops` is set, the drop correlations segmentation may need. The first error
// (lowest frame) is raised after all workers have stopped; nothing is written then.
void parallel_similarity_pass(FrameList& frames, int32_t window, GrayCache* cache,
                              PassMeasurements* measured, bool measure_drops = true);

}  // namespace flash
