#pragma once

#include <string>

namespace web {

// The overview: the jobs of a time range grouped by step name or by a label, optionally
// split by a second label, one row per group with its counts, findings by type, the first
// and latest job with findings (linked) and a small chart of jobs with findings per day,
// drawn from GET /api/overview. The range and grouping stay in the address.
std::string overview_page(const std::string& nonce, const std::string& version);

}  // namespace web
