#pragma once

#include <cstdint>

#include "flash/frame_record.hpp"
#include "flash/gray_cache.hpp"

namespace flash {

// The similarity pass with a loader thread decoding ahead into a GrayFrameRing of
// `ring_slots` slots (at least 2). Fills `cache` (may be null) with every decoded frame.
// Writes exactly what sequential_similarity_pass writes.
void async_similarity_pass(FrameList& frames, int32_t ring_slots, GrayCache* cache);

}  // namespace flash
