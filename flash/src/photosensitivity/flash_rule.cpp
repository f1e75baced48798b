/*
 * Tests whether one cell's run can be half of a general or red flash, under the default numbers or
 * the broadcast ones.
 */
#include "photosensitivity/flash_rule.hpp"

#include <algorithm>

namespace flash {

bool general_change(const CellRun& run) { return general_change(run, LuminanceRule{}); }

bool general_change(const CellRun& run, const LuminanceRule& rule) {
    return run.size() >= rule.change && std::min(run.from.value, run.to.value) < rule.darker_below;
}

LuminanceRule broadcast_luminance_rule(double white_cd_m2) {
    // For example, a white of 200 cd/m² gives a change of 20 / 200 = 0.1 and a darker bound of 160
    // / 200 = 0.8.
    return {kBroadcastChangeCdM2 / white_cd_m2, kBroadcastDarkerBelowCdM2 / white_cd_m2};
}

bool red_change(const CellRun& run) {
    return run.size() > kRedChangeAbove && (run.from.saturated || run.to.saturated);
}

}  // namespace flash
