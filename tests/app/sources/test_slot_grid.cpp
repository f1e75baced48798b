// How a variable-rate recording is laid on a constant-rate grid: the rate it is analysed
// at, and which frame each slot shows.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "sources/slot_grid.hpp"

namespace {

// Times k × 1000 / rate for each k, plus `jitter` alternating in sign (a device clock).
std::vector<double> on_grid(double rate, const std::vector<int>& ks, double jitter = 0.0) {
    // The sign cycles 0, +1, -1 by position, so jitter alternates around the grid and the first
    // time is never shifted.
    std::vector<double> times;
    for (std::size_t i = 0; i < ks.size(); ++i) {
        const double sign = i % 3 == 0 ? 0.0 : (i % 3 == 1 ? 1.0 : -1.0);
        times.push_back(ks[i] * 1000.0 / rate + sign * jitter);
    }
    // Times are shifted so the first is 0. For example, ks {3, 4} at 30 Hz give 100 and 133.3,
    // which become 0 and 33.3.
    const double first = times.front();
    for (double& t : times) {
        t -= first;
    }
    return times;
}

// Slots 0 … n - 1 with a few left out: the changes of a screen.
std::vector<int> changes(int n) {
    std::vector<int> ks;
    for (int k = 0; k < n; ++k) {
        // Drops k = 3, 5, 10, 16, 17 and so on, leaving gaps of varying length while every kept
        // time stays on the grid.
        if (k % 7 != 3 && k % 11 != 5) {
            ks.push_back(k);
        }
    }
    return ks;
}

TEST(ScreenRate, IsTheLowestCommonRateWhoseGridHoldsEveryFrame) {
    struct Case {
        const char* name;
        std::vector<double> times;
        double rate;
    };
    // k steps of 3, 4 and 9 at 60 Hz give intervals of 50, 66.7 and 150 ms. Only 60 Hz holds them
    // all.
    std::vector<double> every_third_of_60;  // intervals of 50, 67 and 150 ms
    for (const int k : {0, 3, 7, 16, 19, 23, 32, 35, 39, 48}) {
        every_third_of_60.push_back(k * 1000.0 / 60.0);
    }
    // At k = 598, 598 × 1001 / 30 ≈ 19953.3 ms against 19933.3 on the 30 Hz grid, so a 30 Hz grid
    // cannot hold the end.
    std::vector<double> ntsc;  // 20 s at 30000/1001: off the 30 grid by 20 ms at the end
    for (int k = 0; k < 600; k += 2) {
        ntsc.push_back(k * 1001.0 / 30.0);
    }
    // Multiples of 7 ms fit no common rate, so the expected result is 1000 / 7 ≈ 142.86 Hz.
    std::vector<double> seven_ms;  // on no common grid for long
    for (const int k : changes(300)) {
        seven_ms.push_back(7.0 * k);
    }
    const Case cases[] = {
        {"six frames of a slow screen", {0, 1000, 1520, 1560, 2200, 3200}, 25.0},
        {"every third frame of a 60 Hz animation", every_third_of_60, 60.0},
        {"24 Hz", on_grid(24, changes(100)), 24.0},
        {"30 Hz, not 29.97 on a short recording", on_grid(30, changes(100)), 30.0},
        {"30 Hz with 2.5 ms of jitter", on_grid(30, changes(100), 2.5), 30.0},
        {"60 Hz with 2.5 ms of jitter", on_grid(60, changes(200), 2.5), 60.0},
        {"90 Hz with 2.5 ms of jitter", on_grid(90, changes(300), 2.5), 90.0},
        {"120 Hz with 2.5 ms of jitter", on_grid(120, changes(300), 2.5), 120.0},
        {"120 Hz in whole milliseconds", [] {
             std::vector<double> t = on_grid(120, changes(300));
             for (double& v : t) v = std::round(v);
             return t;
         }(), 120.0},
        {"29.97 Hz over 20 s", ntsc, 30000.0 / 1001.0},
        {"60 Hz, the first frame caught 3.7 ms off the refresh", [] {
             // Every frame but the first moves 3.7 ms earlier. The expected rate stays 60, so one
             // off-grid frame does not change it.
             std::vector<double> t = on_grid(60, changes(120));
             for (std::size_t i = 1; i < t.size(); ++i) t[i] -= 3.7;
             t[0] = 0.0;
             return t;
         }(), 60.0},
        {"no common rate: the shortest typical interval", seven_ms, 1000.0 / 7.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(app::screen_rate(c.times), c.rate, 1e-9) << c.name;
    }
}

// analysis_rate(times, container, option): an option above 0 wins. A container rate is used when
// every time lies on its grid: all of these times are multiples of 20 ms, so 50 Hz holds. An
// off-grid or zero container rate falls back to the screen rate, 25 here. So does 1000, although a
// 1 ms grid holds every time.
TEST(AnalysisRate, IsTheOptionElseTheContainersRateOnItsGridElseTheScreens) {
    const std::vector<double> every_40 = {0, 40, 80, 200, 240};  // on the grids of 25 and 50
    EXPECT_EQ(app::analysis_rate(every_40, 50.0, 0.0), 50.0);
    EXPECT_EQ(app::analysis_rate(every_40, 3.7, 0.0), 25.0) << "an average rate off the grid";
    EXPECT_EQ(app::analysis_rate(every_40, 50.0, 90.0), 90.0) << "--fps";
    EXPECT_EQ(app::analysis_rate(every_40, 0.0, 0.0), 25.0) << "no container rate";
    EXPECT_EQ(app::analysis_rate(every_40, 1000.0, 0.0), 25.0) << "a millisecond clock stated as a rate";
}

// At 30 Hz the interval is 33.3 ms and a quarter of it is 8.33 ms, so 8 ms of jitter passes and
// 8.5 ms fails. A rate of 0 is never constant.
TEST(ConstantRate, HoldsWhileEveryFrameIsWithinAQuarterIntervalOfItsPlace) {
    EXPECT_TRUE(app::is_constant_rate(on_grid(30, {0, 1, 2, 3, 4}), 30.0));
    EXPECT_TRUE(app::is_constant_rate(on_grid(30, {0, 1, 2, 3, 4}, 8.0), 30.0));
    EXPECT_FALSE(app::is_constant_rate(on_grid(30, {0, 1, 2, 3, 4}, 8.5), 30.0));
    EXPECT_FALSE(app::is_constant_rate(on_grid(30, {0, 1, 3, 4}), 30.0)) << "a frame left out";
    EXPECT_FALSE(app::is_constant_rate(on_grid(30, {0, 1, 2}), 0.0));
}

// Slots sit at index × 1000 / rate, and each shows the latest frame at or before it. For {0, 40,
// 160} at 25 Hz, the slots at 0, 40, 80, 120 and 160 show frames 0, 1, 1, 1, 2. A frame that is
// followed within the same slot is never shown.
TEST(SlotGrid, EachSlotShowsTheLatestFrameAtOrBeforeIt) {
    struct Case {
        const char* name;
        std::vector<double> times;
        double rate;
        std::vector<int32_t> frame_of_slot;
    };
    const Case cases[] = {
        {"gaps repeat the frame before", {0, 40, 160}, 25, {0, 1, 1, 1, 2}},
        {"jitter keeps each frame in its slot", {0, 18.5, 30.0, 52.1}, 60, {0, 1, 2, 3}},
        {"the first frame off the others' grid: the grid follows the others", {0, 21.67, 38.33, 71.67}, 60,
         {0, 1, 2, 2, 3}},
        {"two frames in one slot: the later one is shown", {0, 30, 40, 80}, 25, {0, 2, 3}},
        {"frames sharing a time: the later one is shown", {0, 40, 40, 80}, 25, {0, 2, 3}},
    };
    for (const Case& c : cases) {
        const app::SlotGrid grid = app::slot_grid(c.times, c.rate);
        EXPECT_EQ(grid.frame_of_slot, c.frame_of_slot) << c.name;
        EXPECT_EQ(grid.frames, static_cast<int32_t>(c.times.size())) << c.name;
        EXPECT_EQ(grid.rate, c.rate) << c.name;
    }
    // 3200 ms × 25 Hz gives 80 intervals, so 81 slots. Slot 38 (1520 ms) shows frame 2 and slot 39
    // (1560 ms) shows frame 3.
    const app::SlotGrid six = app::slot_grid({0, 1000, 1520, 1560, 2200, 3200}, 25);
    ASSERT_EQ(six.slots(), 81);
    for (const auto& [slot, frame] : std::vector<std::pair<int, int>>{{0, 0}, {24, 0}, {25, 1}, {37, 1}, {38, 2},
                                                                      {39, 3}, {54, 3}, {55, 4}, {79, 4}, {80, 5}}) {
        EXPECT_EQ(six.frame_of_slot[static_cast<std::size_t>(slot)], frame) << "slot " << slot;
    }
    // Slot 1 repeats frame 0. Slot 25 brings frame 1. Slot 0 has no previous slot.
    EXPECT_TRUE(six.repeats_previous(1));
    EXPECT_FALSE(six.repeats_previous(25));
    EXPECT_FALSE(six.repeats_previous(0));
}

// 25 h at 60 Hz and one second at 1e9 Hz (1e12 slots) are both refused, while 23 h at 1 Hz is
// accepted. The limit therefore depends on the slot count as well as the duration.
TEST(SlotGrid, RefusesAGridLongerThanADay) {
    EXPECT_THROW(app::slot_grid({0, 25.0 * 3600 * 1000}, 60), std::length_error);
    EXPECT_THROW(app::slot_grid({0, 1000}, 1e9), std::length_error) << "too many slots at an absurd rate";
    EXPECT_NO_THROW(app::slot_grid({0, 23.0 * 3600 * 1000}, 1));
}

}  // namespace
