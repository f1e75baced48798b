#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/job_row.hpp"
#include "web/job_store.hpp"

namespace web {

// The overview as one statement that both stores run, differing only in how they write
// parameters: the jobs of the range with their group and split are gathered once (their
// label joins are the dear part), then four aggregates of them come back as rows of one
// shape, told apart by their first column. Parameter 1 is the earliest creation time (a
// number); the texts of `texts` follow it as parameters 2, 3, ...
enum class ParamStyle { Sqlite, Postgres };

struct OverviewSql {
    // kind, group, split, text 1, text 2, number 1 to 5:
    //   0: -, -, jobs, done, failed, with findings, photosensitivity fails
    //   1: flash type, -, findings
    //   2: -, -, UTC day, jobs with findings
    //   3: id, name, created_ms, 1 for the first, 1 for the latest (jobs with findings)
    std::string statement;
    std::vector<std::string> texts;
    int64_t since_ms = 0;
};

OverviewSql overview_sql(const OverviewQuery& query, ParamStyle style);

// Gathers the statement's rows into groups.
class OverviewRows {
public:
    void add(const JobRowCells& row);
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
