#include "sources/slot_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace app {

namespace {

constexpr std::array<double, 14> kScreenRates = {24, 25, 30, 48, 50, 60, 72, 75, 90, 100, 120, 144, 165, 240};

// A device clock's jitter, the rounding of a container that stores milliseconds, and a
// recorder's first frame caught a little off its refresh (Chromium's screencast: 3.7 ms
// at 60 Hz): a frame this far from its grid point still belongs to it. Well below half an
// interval at every common rate, so that no frame can belong to two points.
double jitter_ms(double interval_ms) { return std::min(4.5, 0.42 * interval_ms); }

// Distance of `t` from the nearest point of a grid of `interval` through 0, in
// [-interval / 2, interval / 2].
double residual(double t, double interval) { return t - interval * std::nearbyint(t / interval); }

double median_residual(const std::vector<double>& times_ms, double interval) {
    std::vector<double> r;
    r.reserve(times_ms.size());
    for (const double t : times_ms) {
        r.push_back(residual(t, interval));
    }
    if (r.empty()) {
        return 0.0;
    }
    auto middle = r.begin() + static_cast<std::ptrdiff_t>(r.size() / 2);
    std::nth_element(r.begin(), middle, r.end());
    return *middle;
}

}  // namespace

bool is_constant_rate(const std::vector<double>& times_ms, double rate) {
    if (!(rate > 0.0)) {
        return false;
    }
    const double interval = 1000.0 / rate;
    for (std::size_t i = 0; i < times_ms.size(); ++i) {
        if (std::abs(times_ms[i] - static_cast<double>(i) * interval) > interval / 4.0) {
            return false;
        }
    }
    return true;
}

std::optional<double> grid_phase(const std::vector<double>& times_ms, double rate) {
    if (!(rate > 0.0) || !std::isfinite(rate)) {
        return std::nullopt;
    }
    const double interval = 1000.0 / rate;
    const double phase = median_residual(times_ms, interval);
    const double tolerance = jitter_ms(interval);
    double last_point = -1.0;
    for (std::size_t i = 0; i < times_ms.size(); ++i) {
        const double shifted = times_ms[i] - phase;
        if (std::abs(residual(shifted, interval)) > tolerance) {
            return std::nullopt;
        }
        const double point = std::nearbyint(shifted / interval);
        const bool shares_time = i > 0 && times_ms[i] == times_ms[i - 1];
        if (i > 0 && !shares_time && point <= last_point) {
            return std::nullopt;  // two frames in one slot: the grid is too coarse
        }
        last_point = point;
    }
    return phase;
}

std::optional<double> shortest_typical_step(const std::vector<double>& times_ms) {
    std::vector<double> steps;
    for (std::size_t i = 1; i < times_ms.size(); ++i) {
        const double step = times_ms[i] - times_ms[i - 1];
        if (std::isfinite(step) && step > 0.0) {
            steps.push_back(step);
        }
    }
    if (steps.empty()) {
        return std::nullopt;
    }
    auto typical = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 10);
    std::nth_element(steps.begin(), typical, steps.end());
    return *typical;
}

double screen_rate(const std::vector<double>& times_ms) {
    for (const double whole : kScreenRates) {
        for (const double rate : {whole, whole * 1000.0 / 1001.0}) {
            if (grid_phase(times_ms, rate)) {
                return rate;
            }
        }
    }
    const std::optional<double> step = shortest_typical_step(times_ms);
    return step ? 1000.0 / *step : 30.0;
}

double analysis_rate(const std::vector<double>& times_ms, double average_rate, double fps_option) {
    if (fps_option > 0.0) {
        return fps_option;
    }
    // A rate above every screen's is a container's clock, not a rate of frames: Matroska
    // stores milliseconds, and its files state 1000 frames per second.
    if (average_rate > 0.001 && average_rate <= kScreenRates.back() && grid_phase(times_ms, average_rate)) {
        return average_rate;
    }
    return screen_rate(times_ms);
}

SlotGrid slot_grid(const std::vector<double>& times_ms, double rate) {
    SlotGrid grid;
    grid.rate = rate;
    grid.frames = static_cast<int32_t>(times_ms.size());
    if (times_ms.empty()) {
        return grid;
    }
    const double span = times_ms.back();
    if (!(span <= kMaxGridSpanMs)) {
        throw std::length_error("its frame times span more than 24 hours");
    }
    const double interval = 1000.0 / rate;
    if (!(span / interval < static_cast<double>(kMaxGridSlots))) {
        throw std::length_error("its frame times span more than " + std::to_string(kMaxGridSlots) +
                                " slots at the rate of analysis");
    }
    const double phase = grid_phase(times_ms, rate).value_or(median_residual(times_ms, interval));
    const auto slot_at = [&](double t) { return std::llround((t - phase) / interval) - std::llround(-phase / interval); };
    const int64_t end = static_cast<int64_t>(slot_at(times_ms.back())) + 1;
    grid.frame_of_slot.reserve(static_cast<std::size_t>(end));
    int32_t shown = 0;
    for (int64_t k = 0; k < end; ++k) {
        // The latest frame that belongs to this slot or an earlier one.
        while (shown + 1 < grid.frames && slot_at(times_ms[static_cast<std::size_t>(shown) + 1]) <= k) {
            ++shown;
        }
        grid.frame_of_slot.push_back(shown);
    }
    return grid;
}

}  // namespace app
