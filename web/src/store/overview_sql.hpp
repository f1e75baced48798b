#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/job_row.hpp"
#include "web/job_store.hpp"

namespace web {

// The overview as four aggregate queries that both stores run, differing only in how
// they write parameters. Parameter 1 is the earliest creation time (a number); the texts of
// `texts` follow it as parameters 2, 3, ... Every column but the first two is the same kind
// on both stores.
enum class ParamStyle { Sqlite, Postgres };

struct OverviewSql {
    std::string totals;  // group, split, jobs, done, failed, with findings, photosensitivity fails
    std::string types;   // group, split, flash type, findings
    std::string days;    // group, split, UTC day, jobs with findings
    std::string ends;    // group, split, id, name, created_ms, 1 for the first, 1 for the latest
    std::vector<std::string> texts;
    int64_t since_ms = 0;
};

OverviewSql overview_sql(const OverviewQuery& query, ParamStyle style);

// Gathers the rows of the four queries into groups.
class OverviewRows {
public:
    void totals(const JobRowCells& row);
    void type(const JobRowCells& row);
    void day(const JobRowCells& row);
    void end(const JobRowCells& row);
    // By group, then split; texts in byte order, jobs without the label after them.
    std::vector<OverviewGroup> groups() const;

private:
    using Key = std::pair<std::optional<std::string>, std::optional<std::string>>;
    OverviewGroup& group(const JobRowCells& row);
    std::map<Key, OverviewGroup> groups_;
};

// The number of findings of each type in a result document; empty for anything else.
std::map<std::string, int64_t> findings_by_type(const std::optional<std::string>& result);

// The "step_name" of a configuration (JSON object text); "" when it has none.
std::string step_name_of(const std::optional<std::string>& config);

}  // namespace web
