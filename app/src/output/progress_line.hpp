#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "flash/run_progress.hpp"

namespace app {

// The `--progress` display on a stream: one line for the similarity pass, redrawn in place
// at most four times a second, then one line per later stage. The pass line is ended with
// a newline before anything else is written, and at the latest when this object goes.
class ProgressLine : public flash::RunProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit ProgressLine(std::ostream& out, Clock clock = std::chrono::steady_clock::now);
    ~ProgressLine() override;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void pass_advanced(const flash::PassCount& count) override;
    void stage_started(flash::RunStage stage) override;

    // Ends the pass line if one is open and writes `text` on a line of its own.
    void stage(const std::string& text);

    // Shortest time between two drawings of the pass line.
    static constexpr std::chrono::milliseconds kRedrawInterval{250};

private:
    void draw();     // caller holds mutex_
    void end_line(); // caller holds mutex_

    std::ostream& out_;
    Clock clock_;
    std::mutex mutex_;
    flash::PassCount latest_;
    std::optional<std::chrono::steady_clock::time_point> started_;
    std::optional<std::chrono::steady_clock::time_point> drawn_;
    std::size_t drawn_width_ = 0;
    bool line_open_ = false;
};

// The pass line's text for `count` after `elapsed_s` seconds: frames measured of the total,
// or frames decoded while the total is unknown, then the rate (from kSteadyRateSeconds on,
// or once complete) and the time left.
std::string pass_line_text(const flash::PassCount& count, double elapsed_s);
constexpr double kSteadyRateSeconds = 0.5;

}  // namespace app
