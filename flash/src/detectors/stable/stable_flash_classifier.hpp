#pragma once

#include <string>

#include "detectors/stable/region_triple.hpp"

namespace flash {

// Names the flash that the three moments of a changed area form: "stable_scene_change",
// "stable_white_trans", "stable_content", or the empty text for none. The first rule that
// fires decides. A NaN measurement never satisfies a comparison.
std::string classify_region(const RegionTriple& triple);

// The area passes through a mostly uniform picture between the older and current moments.
bool is_white_transition(const RegionTriple& triple);

}  // namespace flash
