#pragma once

#include <filesystem>
#include <string>

#include "web/job_record.hpp"

namespace web {

// What the service reads from the analyzer's output stream (its standard error, where
// `--progress` writes, and its messages). The progress display redraws one line with
// carriage returns while the similarity pass runs ("measuring similarity: 40/120 frames,
// ..." or "... 40 frames decoded" while the total is unknown), then writes a line per later
// stage ("segmenting scenes", "detecting flashes", "writing the report", ...).

// The last `bytes` bytes of the output file; empty when it cannot be read.
std::string output_tail(const std::filesystem::path& file, std::size_t bytes = 16 * 1024);

// How far the analysis has got by the output so far: the latest stage and the latest
// frame counts of the similarity pass. Empty when no progress has been written yet.
JobProgress progress_of(const std::string& output);

// The analyzer's last message: the last line of its output that is not progress, without
// trailing white space; empty when there is none.
std::string message_of(const std::string& output);

}  // namespace web
