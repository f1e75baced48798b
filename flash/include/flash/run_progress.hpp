#pragma once

#include <cstdint>

namespace flash {

// How far the similarity pass has got.
struct PassCount {
    int32_t fed = 0;       // frames delivered by the feed so far (for a video: decoded)
    int32_t measured = 0;  // frames whose similarity is known; frame 0 counts with the first pair
    int32_t total = -1;    // frames of the run when known, else -1
};

// The stages of a run after the similarity pass, in order.
enum class RunStage { segmenting, detecting };

// Told how a run advances; the analysis reports counts, a front end shows them.
class RunProgress {
public:
    virtual ~RunProgress() = default;
    // Called from the pass's workers, possibly at the same time and with counts slightly out
    // of order: must be thread-safe and cheap.
    virtual void pass_advanced(const PassCount& count) = 0;
    // Called from the thread that runs the analysis once the pass has ended.
    virtual void stage_started(RunStage stage) = 0;
};

}  // namespace flash
