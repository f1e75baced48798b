#pragma once

#include <cstddef>
#include <string>

#include "report/run_record.hpp"

namespace report {

// What keeps a report's size bounded whatever the recording's length.
struct ReportLimits {
    std::size_t max_filmstrips = 20;                // findings that get pictures; the rest are listed
    std::size_t picture_budget_bytes = 24u << 20;   // no further filmstrip once pictures reach this
    std::size_t timeline_points = 2000;             // per-frame values are folded into this many ranges
};

// Writes the run's report as one self-contained HTML page: header, timeline, findings
// table and one section per finding with its filmstrip. Pictures come from `frames` and
// are embedded as JPEG. Throws WriteError when the file cannot be written (a half-written
// file is removed) and std::invalid_argument when a series does not have one value per
// frame.
void write_report_html(const std::string& path, const RunSummary& summary, const RunTrace& trace,
                       const FrameProvider& frames, const ReportLimits& limits = {});

}  // namespace report
