#pragma once

#include <filesystem>

namespace app {

// Order of the directory source: stems compared field by field (fields split at "_";
// all-digit fields as numbers, others as bytes), ties broken by the file name's bytes.
bool natural_path_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace app
