#include "flash/async_similarity_pass.hpp"

#include "flash/similarity_pass.hpp"

namespace flash {

// Placeholder until the ring lands: same results, on the calling thread.
void async_similarity_pass(FrameList& frames, int32_t /*ring_slots*/, GrayCache* cache) {
    GrayCacheScope scope(cache);
    sequential_similarity_pass(frames);
}

}  // namespace flash
