#pragma once

#include <cstdint>

#include "photosensitivity/run_cutter.hpp"

namespace flash {

// The numbers of the guideline's rule on flashing.

// A general flash: opposing changes of relative luminance of at least this much ...
constexpr double kGeneralChange = 0.1;
// ... where the darker state lies below this.
constexpr double kGeneralDarkerBelow = 0.8;
// A red flash: opposing changes of (R − G − B) × 320 by more than this ...
constexpr double kRedChangeAbove = 20.0;
// ... involving a saturated red, R / (R + G + B) at least 0.8 (tested on the cells).

// A flash counts when its area covers at least a quarter of a visual field of 10°.
// (FieldCover tests the quarter exactly, in pixels.)

// More flashes than this within one second fail.
constexpr int32_t kFlashesPerSecondAllowed = 3;
constexpr int64_t kPeriodMs = 1000;

// Noise that does not end a change (RunCutter): a tenth of the smallest change that counts.
constexpr double kLuminanceNoise = kGeneralChange / 10.0;
constexpr double kRedNoise = kRedChangeAbove / 10.0;

// Whether a cell's run is a change that can make half of a general flash.
bool general_change(const CellRun& run);

// A change of relative luminance that counts: at least `change`, with the darker state
// below `darker_below`. The broadcast rule states its numbers in cd/m² on a display of a
// given white; in relative luminance they depend on that white.
struct LuminanceRule {
    double change = kGeneralChange;
    double darker_below = kGeneralDarkerBelow;

    double noise() const { return change / 10.0; }
};

// The broadcast rule: 20 cd/m² with the darker state below 160 cd/m², on a display whose
// white is `white_cd_m2`.
constexpr double kBroadcastChangeCdM2 = 20.0;
constexpr double kBroadcastDarkerBelowCdM2 = 160.0;
LuminanceRule broadcast_luminance_rule(double white_cd_m2);

// More transitions than this within one second fail by the broadcast rule ...
constexpr int32_t kTransitionsPerSecondAllowed = 6;
// ... and this many or more make a second of flashing: a warning, and extended flashing
// when they are kept up for more than kExtendedMs within any kExtendedSpanMs.
constexpr int32_t kTransitionsPerSecondWarned = 4;
constexpr int64_t kExtendedMs = 4000;
constexpr int64_t kExtendedSpanMs = 5000;

bool general_change(const CellRun& run, const LuminanceRule& rule);

// Whether a cell's run is a change that can make half of a red flash.
bool red_change(const CellRun& run);

}  // namespace flash
