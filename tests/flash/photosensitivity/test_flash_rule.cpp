// Which changes of a cell can make half of a flash: the guideline's thresholds at their
// edges.
#include <gtest/gtest.h>

#include "photosensitivity/flash_rule.hpp"

namespace {

// Builds a two-entry run, entry 0 holding `from` and entry 1 holding `to`, each with its own
// saturated-red flag, so each case below is one change between two states.
flash::CellRun run(double from, double to, bool from_saturated = false, bool to_saturated = false) {
    return {{0, from, from_saturated}, {1, to, to_saturated}};
}

// Values are relative luminance. A change counts from 0.1 up, inclusive: 0.3 to 0.4 counts, while
// 0.3 to 0.3999 does not. The darker state must be strictly below 0.8: 0.79 counts, but 0.8 and
// 0.85 do not.
TEST(FlashRule, GeneralChangesOfATenthWhoseDarkerStateIsBelowPointEight) {
    const struct {
        const char* name;
        flash::CellRun run;
        bool counts;
    } cases[] = {
        {"black to white", run(0.0, 1.0), true},
        {"white to black", run(1.0, 0.0), true},
        {"exactly 0.1", run(0.3, 0.4), true},
        {"just under 0.1", run(0.3, 0.3999), false},
        {"0.06", run(0.3, 0.36), false},
        {"darker state 0.79", run(0.79, 1.0), true},
        {"darker state exactly 0.8", run(0.8, 1.0), false},
        {"light gray 0.85 to white", run(1.0, 0.85), false},
    };
    // Streaming the name labels whichever case fails.
    for (const auto& c : cases) {
        EXPECT_EQ(flash::general_change(c.run), c.counts) << c.name;
    }
}

// The broadcast rule in cd/m² on a display's white: on 200 cd/m² the WCAG numbers
// exactly, on a brighter white smaller changes count and the darker state must be lower.
TEST(FlashRule, BroadcastChangesOfTwentyCandelasOnTheDisplaysWhite) {
    const struct {
        const char* name;
        double white;
        flash::CellRun run;
        bool counts;
    } cases[] = {
        {"0.1 on 200", 200, run(0.3, 0.4), true},
        {"just under 0.1 on 200", 200, run(0.3, 0.3999), false},
        {"darker state 0.79 on 200", 200, run(0.79, 1.0), true},
        {"darker state 0.8 on 200", 200, run(0.8, 1.0), false},
        {"0.05 on 400", 400, run(0.0, 0.05), true},
        {"just under 0.05 on 400", 400, run(0.0, 0.0499), false},
        {"darker state 0.4 on 400", 400, run(0.4, 1.0), false},
        {"0.1 on 100", 100, run(0.3, 0.4), false},
        {"darker state 0.9 on 100", 100, run(0.9, 1.0), false},
        {"0.25 on 100", 100, run(0.5, 0.75), true},
    };
    // The change threshold is 20 over the white: 200 gives 0.1, 400 gives 0.05 and 100 gives 0.2.
    // So on 100, 0.1 fails and 0.25 passes. On 400, a darker state of 0.4 fails even with a change
    // of 0.6.
    for (const auto& c : cases) {
        EXPECT_EQ(flash::general_change(c.run, flash::broadcast_luminance_rule(c.white)), c.counts) << c.name;
    }
    // At a 200 white, the broadcast thresholds must equal the general constants exactly, not just
    // agree on the cases above.
    const flash::LuminanceRule at_200 = flash::broadcast_luminance_rule(200);
    EXPECT_EQ(at_200.change, flash::kGeneralChange);
    EXPECT_EQ(at_200.darker_below, flash::kGeneralDarkerBelow);
}

// Values are on the red measure's scale, where pure red is 320. A change must be strictly above
// 20, so 100 to 120 fails and 100 to 120.01 counts. At least one end must be saturated.
TEST(FlashRule, RedChangesAboveTwentyThatInvolveASaturatedRed) {
    const struct {
        const char* name;
        flash::CellRun run;
        bool counts;
    } cases[] = {
        {"gray to saturated red", run(0.0, 320.0, false, true), true},
        {"saturated red to gray", run(320.0, 0.0, true, false), true},
        {"saturated at neither end", run(0.0, 320.0), false},
        {"exactly 20", run(100.0, 120.0, true, true), false},
        {"just above 20", run(100.0, 120.01, true, true), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flash::red_change(c.run), c.counts) << c.name;
    }
}

}  // namespace
