#pragma once

#include <string>

#include "report/run_record.hpp"

namespace report {

// Writes the per-frame trace as CSV: a header row, then one row per frame with
//   index, timestamp_ms, path, similarity (three decimals), scene_index, scene_kind,
//   flash_types, and one column per extra series (named by the series).
// scene_index and scene_kind are empty for a frame outside every scene; flash_types lists
// the types of the findings covering the frame, in finding order, joined by ';'. Text
// fields are always quoted, numbers never; rows end with "\n". Throws WriteError when the
// file cannot be written (a half-written file is removed) and std::invalid_argument when
// a series does not have one value per frame.
void write_trace_csv(const std::string& path, const RunTrace& trace);

}  // namespace report
