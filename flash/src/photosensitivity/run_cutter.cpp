/*
 * Cuts one cell's measure into one-way runs. add() tracks the low and the high until their spread
 * passes the tolerance, then extends the run while the measure goes further its way, and cuts it
 * when the measure comes back by more than the tolerance; finish() flushes the open run.
 */
#include "photosensitivity/run_cutter.hpp"

namespace flash {

void RunCutter::note_step(const CellState& state) {
    // The step is measured from the previous frame, not from the run's extreme: with tolerance 2,
    // values 10, 11, 13 open a rising run, yet no step is noted because 13 − 11 is not above 2.
    if ((state.value - previous_.value) * direction_ > tolerance_) {
        if (run_.first_step < 0) {
            run_.first_step = state.frame;
        }
        run_.last_step = state.frame;
    }
}

std::optional<CellRun> RunCutter::add(const CellState& state) {
    std::optional<CellRun> done;
    if (!started_) {
        started_ = true;
        direction_ = 0;
        low_ = high_ = state;
    } else if (direction_ == 0) {
        if (state.value < low_.value) {
            low_ = state;
        }
        if (state.value > high_.value) {
            high_ = state;
        }
        // Only the newest state can open the spread past the tolerance, as a new extreme.
        if (high_.value - low_.value > tolerance_) {
            const bool rising = high_.frame == state.frame;
            direction_ = rising ? 1 : -1;
            run_ = CellRun{rising ? low_ : high_, state};
            note_step(state);
        }
    } else {
        const double beyond = (state.value - run_.to.value) * direction_;
        if (beyond > 0.0) {
            run_.to = state;
            note_step(state);
        } else if (-beyond > tolerance_) {
            done = run_;
            direction_ = -direction_;
            // The new run starts at the old extreme, and its steps restart at -1.
            run_ = CellRun{run_.to, state};
            note_step(state);
        }
    }
    previous_ = state;
    return done;
}

std::optional<CellRun> RunCutter::finish() {
    std::optional<CellRun> done;
    if (started_ && direction_ != 0) {
        done = run_;
    }
    started_ = false;
    direction_ = 0;
    return done;
}

}  // namespace flash
