#pragma once

#include <cstddef>
#include <string_view>

namespace client {

// Length of the well-formed UTF-8 sequence at `at` (1 to 4), its code point in `code`;
// 0 when the bytes there are not one (overlong forms, surrogates and values past U+10FFFF
// included).
std::size_t utf8_sequence(std::string_view text, std::size_t at, char32_t& code);

}  // namespace client
