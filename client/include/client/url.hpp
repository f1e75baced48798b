#pragma once

#include <string>

namespace client {

// base without its trailing "/" and "\" characters, then `path` (a "/" is put
// in between when `path` does not start with one).
std::string join_url(const std::string& base, const std::string& path);

// Percent-encodes every byte except letters, digits and "-._~", so the text
// always stays one path segment.
std::string encode_path_segment(const std::string& text);

}  // namespace client
