#pragma once

#include <cstddef>
#include <string>

namespace web {

// `text` cut to at most `bytes` bytes, at a character boundary of UTF-8, with "..." added
// when it was cut: for names from users in messages and logs.
std::string shortened(const std::string& text, std::size_t bytes);

// `text` fit for one log line: control characters (line breaks, escapes) shown as '?', so
// that text from outside can neither start a line of its own nor move the terminal; and
// shortened to `bytes`.
std::string log_safe(const std::string& text, std::size_t bytes = 200);

}  // namespace web
