#include "store/overview_sql.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace web {

using nlohmann::json;

namespace {

std::string param(ParamStyle style, int n) { return (style == ParamStyle::Sqlite ? "?" : "$") + std::to_string(n); }

int64_t as_count(const JobRowCells& row, int column) { return row.optional_integer(column).value_or(0); }

// Jobs without the label sort after every value.
bool key_less(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a && b) {
        return *a < *b;
    }
    return a.has_value() && !b.has_value();
}

}  // namespace

OverviewSql overview_sql(const OverviewQuery& query, ParamStyle style) {
    OverviewSql sql;
    sql.since_ms = query.since_ms.value_or(std::numeric_limits<int64_t>::min());
    // Only fixed texts and parameter numbers go into the statements; the label keys are
    // parameters.
    std::string joins;
    std::string group = "j.step_name";
    std::string split = "CAST(NULL AS TEXT)";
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
    const std::string keys = group + " AS grp, " + split + " AS spl, ";
    const std::string from = " FROM jobs j" + joins;
    const std::string where = " WHERE j.created_ms >= " + param(style, 1);
    const std::string with_findings = where + " AND j.findings > 0";
    sql.totals = "SELECT " + keys +
                 "count(*), sum(CASE WHEN j.status = 'done' THEN 1 ELSE 0 END), "
                 "sum(CASE WHEN j.status = 'failed' THEN 1 ELSE 0 END), "
                 "sum(CASE WHEN j.findings > 0 THEN 1 ELSE 0 END), "
                 "sum(CASE WHEN j.photosensitivity_verdict = 'fail' THEN 1 ELSE 0 END)" +
                 from + where + " GROUP BY grp, spl";
    sql.types = "SELECT " + keys + "f.flash_type, sum(f.count)" + from +
                " JOIN job_findings f ON f.job_id = j.id" + with_findings + " GROUP BY grp, spl, f.flash_type";
    sql.days = "SELECT " + keys + "j.created_ms / 86400000 AS day, count(*)" + from + with_findings +
               " GROUP BY grp, spl, day";
    sql.ends = "SELECT grp, spl, id, name, created_ms, CASE WHEN first_n = 1 THEN 1 ELSE 0 END, "
               "CASE WHEN last_n = 1 THEN 1 ELSE 0 END FROM (SELECT " +
               keys +
               "j.id AS id, j.name AS name, j.created_ms AS created_ms, "
               "row_number() OVER (PARTITION BY " + group + ", " + split +
               " ORDER BY j.created_ms, j.seq) AS first_n, "
               "row_number() OVER (PARTITION BY " + group + ", " + split +
               " ORDER BY j.created_ms DESC, j.seq DESC) AS last_n" +
               from + with_findings + ") e WHERE first_n = 1 OR last_n = 1";
    return sql;
}

OverviewGroup& OverviewRows::group(const JobRowCells& row) {
    Key key{row.optional_text(0), row.optional_text(1)};
    OverviewGroup& g = groups_[key];
    g.group = key.first;
    g.split = key.second;
    return g;
}

void OverviewRows::totals(const JobRowCells& row) {
    OverviewGroup& g = group(row);
    g.jobs = as_count(row, 2);
    g.done = as_count(row, 3);
    g.failed = as_count(row, 4);
    g.with_findings = as_count(row, 5);
    g.photosensitivity_fails = as_count(row, 6);
}

void OverviewRows::type(const JobRowCells& row) { group(row).findings_by_type[row.text(2)] = as_count(row, 3); }

void OverviewRows::day(const JobRowCells& row) { group(row).with_findings_by_day[row.integer(2)] = as_count(row, 3); }

void OverviewRows::end(const JobRowCells& row) {
    OverviewGroup& g = group(row);
    const OverviewJob job{row.text(2), row.text(3), row.integer(4)};
    if (row.integer(5) == 1) {
        g.first_with_findings = job;
    }
    if (row.integer(6) == 1) {
        g.latest_with_findings = job;
    }
}

std::vector<OverviewGroup> OverviewRows::groups() const {
    std::vector<OverviewGroup> all;
    for (const auto& [key, g] : groups_) {
        all.push_back(g);
    }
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
    if (doc.is_object() && doc.contains("step_name") && doc["step_name"].is_string()) {
        return doc["step_name"].get<std::string>();
    }
    return "";
}

}  // namespace web
