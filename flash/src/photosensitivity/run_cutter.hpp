#pragma once

#include <cstdint>
#include <optional>

namespace flash {

// One state of a cell: its measure at a frame, and whether it is a saturated red.
struct CellState {
    int32_t frame = 0;
    double value = 0.0;
    bool saturated = false;
};

// A stretch of frames over which a cell's measure went one way, from the state where it
// turned (`from`) to its farthest state (`to`, the first frame that reached it). Its
// change shows in the steps first_step … last_step: the first and the last frame that
// moved it further than the noise, the run's way, from the frame before. A run that only
// crept (an encoder settling, a slow fade) has none: first_step is -1.
struct CellRun {
    CellState from;
    CellState to;
    int32_t first_step = -1;
    int32_t last_step = -1;

    int direction() const { return to.value > from.value ? 1 : -1; }
    double size() const { return to.value > from.value ? to.value - from.value : from.value - to.value; }
};

// Cuts one cell's measure, frame by frame, into runs that each go one way: a change builds
// up for as long as the measure keeps moving the same way. A step back of at most
// `tolerance` (the noise of a lossy encoder) does not end a run; the run ends at its
// extreme once the measure has come back from it by more.
class RunCutter {
public:
    explicit RunCutter(double tolerance) : tolerance_(tolerance) {}

    // The cell's state at the next frame; returns the run this state ended, if any.
    std::optional<CellRun> add(const CellState& state);

    // Ends the run in progress (the recording ends, or its frames break off) and returns
    // it when the measure had moved by more than the tolerance; the next state starts
    // afresh.
    std::optional<CellRun> finish();

private:
    // Notes the step into `state` when it moves the run's way by more than the noise.
    void note_step(const CellState& state);

    double tolerance_;
    bool started_ = false;
    int direction_ = 0;    // 0 until the measure has moved by more than the tolerance
    CellState previous_;   // the state of the frame before
    CellRun run_;          // the run in progress: where it began, its farthest state, its steps
    CellState low_;        // while the direction is unknown: lowest and highest so far
    CellState high_;
};

}  // namespace flash
