/*
 * Turns an overview request into a store query, and the store's groups into the overview's JSON.
 * overview_query checks range, group and split in that order and returns the first problem it
 * finds. overview_document then lays out one list of UTC days shared by every group, so each
 * group's with_findings_by_day array holds one count per entry of "days". Jobs are linked by id,
 * plain name, creation time and page.
 */
#include "http/overview_document.hpp"

#include <algorithm>
#include <ctime>

#include "http/job_document.hpp"
#include "http/job_labels.hpp"
#include "http/job_name.hpp"

namespace web {

using nlohmann::json;

namespace {

constexpr int64_t day_ms = 86400000;
constexpr int64_t longest_chart_days = 90;

// The key of "label:KEY", when `text` is one.
std::optional<std::string> label_key(const std::string& text) {
    const std::string prefix = "label:";
    // A text shorter than "label:" compares unequal and yields nothing; "label:" with nothing
    // after it fails is_label_key.
    if (text.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    const std::string key = text.substr(prefix.size());
    return is_label_key(key) ? std::optional<std::string>(key) : std::nullopt;
}

// Day numbers count whole UTC days since the epoch; the first 10 characters of the timestamp give
// its YYYY-MM-DD part.
std::string day_text(int64_t day) { return utc_time_text(day * day_ms).substr(0, 10); }

json job_link(const std::optional<OverviewJob>& job) {
    // A group without such a job gets null in the document.
    if (!job) {
        return nullptr;
    }
    return {{"job_id", job->id}, {"name", plain_job_name(job->name)}, {"created", utc_time_text(job->created_ms)},
            {"page", "/jobs/" + job->id}};
}

json text_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

OverviewParse overview_query(const OverviewRequest& request, int64_t now_ms) {
    OverviewParse parse;
    // "all" sets no since_ms, so the chart's start comes from the groups' findings instead.
    if (request.range == "24h") {
        parse.query.since_ms = now_ms - day_ms;
    } else if (request.range == "7d") {
        parse.query.since_ms = now_ms - 7 * day_ms;
    } else if (request.range == "30d") {
        parse.query.since_ms = now_ms - 30 * day_ms;
    } else if (request.range != "all") {
        parse.problem = "range must be one of 24h, 7d, 30d, all";
        return parse;
    }
    // "step_name" leaves group_label unset; any other value must be "label:" followed by a valid
    // key.
    if (request.group != "step_name") {
        parse.query.group_label = label_key(request.group);
        if (!parse.query.group_label) {
            parse.problem = "group must be step_name or label:KEY (a label key: 1 to 64 of a-z, 0-9, '_', '.', '-')";
            return parse;
        }
    }
    if (!request.split.empty()) {
        parse.query.split_label = label_key(request.split);
        if (!parse.query.split_label) {
            parse.problem = "split must be label:KEY (a label key: 1 to 64 of a-z, 0-9, '_', '.', '-')";
            return parse;
        }
    }
    return parse;
}

json overview_document(const OverviewRequest& request, const OverviewQuery& query,
                       const std::vector<OverviewGroup>& groups, int64_t now_ms) {
    // Integer division gives today's UTC day number. With "30d", since is exactly 30 days before
    // now, so first_day is today - 30 and "days" has 31 entries; "24h" gives 2.
    const int64_t today = now_ms / day_ms;
    int64_t first_day = today;
    if (query.since_ms) {
        first_day = *query.since_ms / day_ms;
    } else {
        for (const OverviewGroup& g : groups) {
            if (!g.with_findings_by_day.empty()) {
                first_day = std::min(first_day, g.with_findings_by_day.begin()->first);
            }
        }
    }
    // Caps the chart at 90 days: first_day becomes at least today - 89, which only "all" can
    // reach.
    first_day = std::max(first_day, today - longest_chart_days + 1);
    json days = json::array();
    for (int64_t d = first_day; d <= today; ++d) {
        days.push_back(day_text(d));
    }
    json rows = json::array();
    for (const OverviewGroup& g : groups) {
        json by_day = json::array();
        for (int64_t d = first_day; d <= today; ++d) {
            const auto found = g.with_findings_by_day.find(d);
            // A day without an entry in the group's map counts 0.
            by_day.push_back(found == g.with_findings_by_day.end() ? 0 : found->second);
        }
        rows.push_back({
            {"group", text_or_null(g.group)},
            {"split", text_or_null(g.split)},
            {"jobs", g.jobs},
            {"done", g.done},
            {"failed", g.failed},
            {"with_findings", g.with_findings},
            // Of the jobs analysed to the end: the others cannot have findings.
            {"with_findings_share", g.done > 0 ? json(static_cast<double>(g.with_findings) / static_cast<double>(g.done))
                                               : json(nullptr)},
            {"findings_by_type", g.findings_by_type},
            {"photosensitivity_fails", g.photosensitivity_fails},
            {"first_with_findings", job_link(g.first_with_findings)},
            {"latest_with_findings", job_link(g.latest_with_findings)},
            {"with_findings_by_day", by_day},
        });
    }
    // "split" is null when none was asked for, "since" is null for "all", and "until" is now.
    return {
        {"range", request.range},
        {"group", request.group},
        {"split", request.split.empty() ? json(nullptr) : json(request.split)},
        {"since", query.since_ms ? json(utc_time_text(*query.since_ms)) : json(nullptr)},
        {"until", utc_time_text(now_ms)},
        {"days", days},
        {"groups", rows},
    };
}

}  // namespace web
