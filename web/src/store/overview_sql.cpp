/*
 * Builds the overview statement and folds its rows into groups. overview_sql's base CTE selects
 * jobs created since parameter 1, with their group (a label value, or the step name) and split (a
 * second label, else NULL). It then unions four aggregates tagged by kind in column 0.
 * OverviewRows::add routes each row by kind into the OverviewGroup keyed by group and split, and
 * groups() returns them sorted.
 */
#include "store/overview_sql.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace web {

using nlohmann::json;

namespace {

std::string param(ParamStyle style, int n) { return (style == ParamStyle::Sqlite ? "?" : "$") + std::to_string(n); }

// NULL reads as 0.
int64_t as_count(const JobRowCells& row, int column) { return row.optional_integer(column).value_or(0); }

// Jobs without the label sort after every value.
bool key_less(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a && b) {
        return *a < *b;
    }
    // Present sorts before absent, and two absent keys compare equal.
    return a.has_value() && !b.has_value();
}

}  // namespace

OverviewSql overview_sql(const OverviewQuery& query, ParamStyle style) {
    OverviewSql sql;
    // Without since_ms every job qualifies, because any created_ms is at least the smallest int64.
    sql.since_ms = query.since_ms.value_or(std::numeric_limits<int64_t>::min());
    // Only fixed texts and parameter numbers go into the statement; the label keys are
    // parameters.
    std::string joins;
    std::string group = "j.step_name";
    std::string split = "CAST(NULL AS TEXT)";
    // Parameter 1 is since_ms, so label keys start at 2: the group label takes 2 and the split
    // label 3, or 2 when there is no group label, matching the order of texts.
    int next = 2;
    if (query.group_label) {
        joins += " LEFT JOIN job_labels gl ON gl.job_id = j.id AND gl.key = " + param(style, next++);
        sql.texts.push_back(*query.group_label);
        group = "gl.value";
    }
    if (query.split_label) {
        joins += " LEFT JOIN job_labels sl ON sl.job_id = j.id AND sl.key = " + param(style, next++);
        sql.texts.push_back(*query.split_label);
        split = "sl.value";
    }
    const std::string no_text = "CAST(NULL AS TEXT)";
    const std::string no_number = "CAST(NULL AS BIGINT)";
    // Kind 0 counts per group and split. Kind 1 sums job_findings per flash type. Kind 2 counts
    // jobs with findings per UTC day (172800000 ms is day 2). Kind 3 numbers jobs with findings in
    // both directions by created_ms, ties broken by seq, and keeps the first and latest; a lone
    // such job is both. Typed NULLs pad the unused columns so that all four branches share one
    // shape.
    sql.statement =
        "WITH base AS MATERIALIZED (SELECT " + group + " AS grp, " + split +
        " AS spl, j.id AS id, j.seq AS seq, j.name AS name, j.created_ms AS created_ms, j.status AS status, "
        "j.findings AS findings, j.photosensitivity_verdict AS verdict FROM jobs j" + joins +
        " WHERE j.created_ms >= " + param(style, 1) +
        ") "
        "SELECT 0, grp, spl, " + no_text + ", " + no_text +
        ", count(*), sum(CASE WHEN status = 'done' THEN 1 ELSE 0 END), "
        "sum(CASE WHEN status = 'failed' THEN 1 ELSE 0 END), sum(CASE WHEN findings > 0 THEN 1 ELSE 0 END), "
        "sum(CASE WHEN verdict IN ('fail', 'extended_fail') THEN 1 ELSE 0 END) FROM base GROUP BY grp, spl "
        "UNION ALL SELECT 1, b.grp, b.spl, f.flash_type, " + no_text + ", sum(f.count), " + no_number + ", " +
        no_number + ", " + no_number + ", " + no_number +
        " FROM base b JOIN job_findings f ON f.job_id = b.id WHERE b.findings > 0 "
        "GROUP BY b.grp, b.spl, f.flash_type "
        "UNION ALL SELECT 2, grp, spl, " + no_text + ", " + no_text + ", created_ms / 86400000, count(*), " +
        no_number + ", " + no_number + ", " + no_number +
        " FROM base WHERE findings > 0 GROUP BY grp, spl, created_ms / 86400000 "
        "UNION ALL SELECT 3, grp, spl, id, name, created_ms, CASE WHEN first_n = 1 THEN 1 ELSE 0 END, "
        "CASE WHEN last_n = 1 THEN 1 ELSE 0 END, " + no_number + ", " + no_number +
        " FROM (SELECT grp, spl, id, name, created_ms, "
        "row_number() OVER (PARTITION BY grp, spl ORDER BY created_ms, seq) AS first_n, "
        "row_number() OVER (PARTITION BY grp, spl ORDER BY created_ms DESC, seq DESC) AS last_n "
        "FROM base WHERE findings > 0) e WHERE first_n = 1 OR last_n = 1";
    return sql;
}

OverviewGroup& OverviewRows::group(const JobRowCells& row) {
    Key key{row.optional_text(1), row.optional_text(2)};
    // The first row of any kind for a key creates its group.
    OverviewGroup& g = groups_[key];
    g.group = key.first;
    g.split = key.second;
    return g;
}

void OverviewRows::add(const JobRowCells& row) {
    OverviewGroup& g = group(row);
    // Kind 3 may flag first and latest in one row or in two, and each flag is stored on its own;
    // rows of other kinds are ignored.
    switch (row.integer(0)) {
        case 0:
            g.jobs = as_count(row, 5);
            g.done = as_count(row, 6);
            g.failed = as_count(row, 7);
            g.with_findings = as_count(row, 8);
            g.photosensitivity_fails = as_count(row, 9);
            break;
        case 1:
            g.findings_by_type[row.text(3)] = as_count(row, 5);
            break;
        case 2:
            g.with_findings_by_day[row.integer(5)] = as_count(row, 6);
            break;
        case 3: {
            const OverviewJob job{row.text(3), row.text(4), row.integer(5)};
            if (row.integer(6) == 1) {
                g.first_with_findings = job;
            }
            if (row.integer(7) == 1) {
                g.latest_with_findings = job;
            }
            break;
        }
        default:
            break;
    }
}

std::vector<OverviewGroup> OverviewRows::groups() const {
    std::vector<OverviewGroup> all;
    for (const auto& [key, g] : groups_) {
        all.push_back(g);
    }
    // The map orders absent keys first, as std::optional compares, so this sort is what moves them
    // after every text.
    std::sort(all.begin(), all.end(), [](const OverviewGroup& a, const OverviewGroup& b) {
        if (a.group != b.group) {
            return key_less(a.group, b.group);
        }
        return key_less(a.split, b.split);
    });
    return all;
}

std::map<std::string, int64_t> findings_by_type(const std::optional<std::string>& result) {
    std::map<std::string, int64_t> counts;
    if (!result) {
        return counts;
    }
    // Malformed text, a non-object document, or missing or non-array findings give empty counts;
    // findings without a string flash_type are skipped.
    const json doc = json::parse(*result, nullptr, false);
    if (!doc.is_object() || !doc.contains("findings") || !doc["findings"].is_array()) {
        return counts;
    }
    for (const json& finding : doc["findings"]) {
        if (finding.is_object() && finding.contains("flash_type") && finding["flash_type"].is_string()) {
            ++counts[finding["flash_type"].get<std::string>()];
        }
    }
    return counts;
}

std::string step_name_of(const std::optional<std::string>& config) {
    if (!config) {
        return "";
    }
    const json doc = json::parse(*config, nullptr, false);
    // Malformed text, a non-object, or a missing or non-string step_name all give "".
    if (doc.is_object() && doc.contains("step_name") && doc["step_name"].is_string()) {
        return doc["step_name"].get<std::string>();
    }
    return "";
}

}  // namespace web
