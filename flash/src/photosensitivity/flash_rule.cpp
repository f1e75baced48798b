#include "photosensitivity/flash_rule.hpp"

#include <algorithm>

namespace flash {

bool general_change(const CellRun& run) {
    return run.size() >= kGeneralChange && std::min(run.from.value, run.to.value) < kGeneralDarkerBelow;
}

bool red_change(const CellRun& run) {
    return run.size() > kRedChangeAbove && (run.from.saturated || run.to.saturated);
}

}  // namespace flash
