#include "photosensitivity/run_cutter.hpp"

namespace flash {

bool RunCutter::Extreme::follow(const CellState& s, int way, double tolerance) {
    const double beyond = way > 0 ? s.value - state.value : state.value - s.value;
    if (beyond >= 0.0) {
        // An equal state keeps the first frame that reached the value.
        if (beyond > 0.0) {
            state = s;
        }
        last_frame = s.frame;
        return true;
    }
    if (-beyond <= tolerance) {
        last_frame = s.frame;
        return true;
    }
    return false;
}

std::optional<CellRun> RunCutter::add(const CellState& state) {
    if (!started_) {
        started_ = true;
        direction_ = 0;
        low_ = high_ = Extreme{state, state.frame};
        return std::nullopt;
    }
    if (direction_ == 0) {
        low_.follow(state, -1, tolerance_);
        high_.follow(state, 1, tolerance_);
        // Only the newest state can open the spread past the tolerance, as a new extreme.
        if (high_.state.value - low_.state.value > tolerance_) {
            const bool rising = high_.state.frame == state.frame;
            direction_ = rising ? 1 : -1;
            from_ = rising ? low_.turning_point() : high_.turning_point();
            extreme_ = Extreme{state, state.frame};
        }
        return std::nullopt;
    }
    if (extreme_.follow(state, direction_, tolerance_)) {
        return std::nullopt;
    }
    const CellRun done{from_, extreme_.state};
    from_ = extreme_.turning_point();
    extreme_ = Extreme{state, state.frame};
    direction_ = -direction_;
    return done;
}

std::optional<CellRun> RunCutter::finish() {
    std::optional<CellRun> done;
    if (started_ && direction_ != 0) {
        done = CellRun{from_, extreme_.state};
    }
    started_ = false;
    direction_ = 0;
    return done;
}

}  // namespace flash
