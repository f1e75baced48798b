#pragma once

#include <string>

#include "config/param_table.hpp"

namespace app {

// The glossary of the configuration keys that the README shows: a Markdown table with one
// row per row of param_table(), in its order (key, option, unit, built-in default,
// meaning), between a begin and an end marker line. It is made from the table, its
// defaults and param_meanings(), so it cannot drift from them. Throws std::logic_error
// naming a key of the table without a meaning, or a meaning whose key the table lacks.
std::string param_glossary();

// The glossary section of `document`: from its begin marker line through its end marker
// line. Throws std::invalid_argument when the markers are missing.
std::string param_glossary_section(const std::string& document);

// `document` with its glossary section replaced by param_glossary().
std::string with_param_glossary(const std::string& document);

// The built-in default of a row's field as the glossary shows it: integers in decimal;
// floating values with a decimal point and as few digits as read back to the same value
// in the field's own precision (a float 0.8 is 0.8); texts quoted; lists as a
// configuration file writes them.
std::string default_text(const ParamRow& row);

}  // namespace app
