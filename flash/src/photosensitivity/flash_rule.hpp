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

// Whether a cell's run is a change that can make half of a red flash.
bool red_change(const CellRun& run);

}  // namespace flash
