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

// A stretch of frames over which a cell's measure went one way. `from` holds the value
// where it turned and the last frame still at that value (within the noise); `to` the
// farthest value and the first frame that reached it. Its steps, the frames that show the
// change, are from.frame + 1 … to.frame.
struct CellRun {
    CellState from;
    CellState to;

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
    // An extreme of the measure: the first state that reached it and the last frame since
    // that stayed within the noise of it.
    struct Extreme {
        CellState state;
        int32_t last_frame = 0;

        // Takes `s` when it goes beyond (`way` 1: above, -1: below), or keeps its last frame
        // when within `tolerance`; false when `s` has left by more.
        bool follow(const CellState& s, int way, double tolerance);
        CellState turning_point() const { return {last_frame, state.value, state.saturated}; }
    };

    double tolerance_;
    bool started_ = false;
    int direction_ = 0;  // 0 until the measure has moved by more than the tolerance
    CellState from_;     // where the run in progress began
    Extreme extreme_;    // its farthest state so far
    Extreme low_;        // while the direction is unknown: lowest and highest so far
    Extreme high_;
};

}  // namespace flash
