#pragma once

#include <vector>

namespace app {

// What a configuration key does, in a user's words, and the unit of its value: the
// glossary's text for one row of the parameter table.
struct ParamMeaning {
    const char* key;
    const char* unit;
    const char* meaning;
};

// One entry per key of param_table(), in its order.
const std::vector<ParamMeaning>& param_meanings();

}  // namespace app
