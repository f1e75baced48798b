#pragma once

#include <filesystem>

namespace frame_names {

// Order of the directory source: stems compared field by field (fields split at "_";
// all-digit fields as numbers, others as bytes), ties broken by the file name's bytes.
// A strict weak ordering on any byte strings: where a number meets a field of another
// kind, the field's class decides (see natural_path_order.cpp), so sorting never cycles.
bool natural_path_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace frame_names
