#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/job_store.hpp"

namespace web {

// What GET /api/overview and the overview page ask for: a time range ("24h", "7d", "30d"
// or "all"), a grouping ("step_name" or "label:KEY") and an optional split ("label:KEY").
struct OverviewRequest {
    std::string range = "7d";
    std::string group = "step_name";
    std::string split;  // empty: none
};

// The store's query for a request at `now_ms`, or the reason the request is refused.
struct OverviewParse {
    OverviewQuery query;
    std::optional<std::string> problem;
};
OverviewParse overview_query(const OverviewRequest& request, int64_t now_ms);

// The overview's JSON document: the request, the chart's UTC days (from the range's start,
// or for "all" the first day with findings but at most the last 90 days, to today), and one
// object per group with its counts, links and jobs with findings on each of those days.
nlohmann::json overview_document(const OverviewRequest& request, const OverviewQuery& query,
                                 const std::vector<OverviewGroup>& groups, int64_t now_ms);

}  // namespace web
