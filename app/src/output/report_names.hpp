#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/run_record.hpp"

namespace app {

// Names the report shows instead of the paths the run read, for a program that runs the
// analyzer on copies under names of its own (the job service): a JSON object with
// "title" (a string), "inputs" (an array of strings) and "frames" (an object from a frame's
// label, as the run names it, to the name to show). Each key is optional. The result
// document is never renamed.
struct ReportNames {
    std::optional<std::string> title;
    std::optional<std::vector<std::string>> inputs;
    std::map<std::string, std::string> frames;
};

// Throws std::runtime_error naming the file when it cannot be read or is not such an object.
ReportNames read_report_names(const std::string& file);

// Puts the names in place in what the report shows.
void apply_report_names(const ReportNames& names, report::RunSummary& summary, report::RunTrace& trace);

}  // namespace app
