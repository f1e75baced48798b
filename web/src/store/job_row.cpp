/*
 * Turns stored rows into JobRecords and builds the texts both stores write: uploads as JSON text,
 * reasons and conflict messages, rerun records, LIKE patterns and label conditions. job_from_row
 * reads cells by fixed column number through JobRowCells, so every store's SELECT must list its
 * columns in that order.
 */
#include "store/job_row.hpp"

#include <nlohmann/json.hpp>

namespace web {

using nlohmann::json;

JobStatus status_from_text(const std::string& text) { return status_named(text).value_or(JobStatus::Queued); }

JobRecord job_from_row(const JobRowCells& row) {
    JobRecord job;
    job.id = row.text(0);
    job.status = status_from_text(row.text(1));
    job.input_kind = row.text(2);
    job.uploads = uploads_from_text(row.text(3));
    job.config = row.optional_text(4);
    job.created_ms = row.integer(5);
    job.started_ms = row.optional_integer(6);
    job.finished_ms = row.optional_integer(7);
    job.attempts = static_cast<int>(row.integer(8));
    job.reason = row.text(9);
    job.error = row.text(10);
    job.result = row.optional_text(11);
    job.has_report = row.flag(12);
    // A NULL lease reads as "", so an empty lease means none is held.
    job.lease = row.optional_text(13).value_or("");
    job.lease_until_ms = row.optional_integer(14);
    job.name = row.text(15);
    job.findings = row.optional_integer(16);
    job.cancel_requested = row.flag(17);
    job.progress.stage = row.text(18);
    job.progress.frames_done = row.optional_integer(19);
    job.progress.frames_total = row.optional_integer(20);
    job.rerun_of = row.text(21);
    job.photosensitivity = row.flag(22);
    // The verdict exists only when column 23 is not NULL; its two maxima read NULL as 0, while the
    // three window counts, stored last in columns 30 to 32, stay empty when NULL.
    if (const std::optional<std::string> verdict = row.optional_text(23)) {
        job.photosensitivity_verdict = PhotosensitivityVerdict{*verdict,
                                                               row.optional_integer(24).value_or(0),
                                                               row.optional_integer(25).value_or(0),
                                                               row.optional_integer(30),
                                                               row.optional_integer(31),
                                                               row.optional_integer(32)};
    }
    job.step_name = row.text(26);
    job.frame_interval_ms = row.optional_integer(27);
    job.photosensitivity_rule = row.text(28);
    job.moving_flash = row.flag(29);
    return job;
}

std::string uploads_to_text(const std::vector<std::string>& uploads) {
    // No indent and no ASCII escaping; in replace mode, invalid UTF-8 becomes U+FFFD instead of
    // throwing, so such a name is stored altered.
    return json(uploads).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<std::string> uploads_from_text(const std::string& text) {
    // Without exceptions, malformed text parses to a discarded value that is not an array, giving
    // an empty list; array elements that are not strings are skipped.
    const json list = json::parse(text, nullptr, false);
    std::vector<std::string> names;
    if (list.is_array()) {
        for (const json& name : list) {
            if (name.is_string()) {
                names.push_back(name.get<std::string>());
            }
        }
    }
    return names;
}

std::string valid_utf8(const std::string& text) {
    // The serialiser's replacing mode is a tested UTF-8 validator.
    return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
}

std::string cancelled_reason() { return "cancelled on request"; }

std::string cancelled_queued_reason() { return "cancelled before it started"; }

const char* outcome_status(const JobOutcome& outcome) {
    // Cancelled wins over done, and an outcome with neither flag set counts as failed.
    return outcome.cancelled ? "cancelled" : outcome.done ? "done" : "failed";
}

std::string cancel_conflict(JobStatus status) {
    return std::string("the job has already ended (") + status_text(status) + "); there is nothing to cancel";
}

std::string rerun_conflict() { return "the job has not ended yet; run it again once it has"; }

// Only the listed fields come from old; everything else, id and times included, stays as fresh had
// it.
JobRecord rerun_record(JobRecord fresh, const JobRecord& old) {
    fresh.status = JobStatus::Queued;
    fresh.name = old.name;
    fresh.input_kind = old.input_kind;
    fresh.uploads = old.uploads;
    fresh.config = old.config;
    fresh.photosensitivity = old.photosensitivity;
    fresh.photosensitivity_rule = old.photosensitivity_rule;
    fresh.moving_flash = old.moving_flash;
    fresh.labels = old.labels;
    fresh.frame_interval_ms = old.frame_interval_ms;
    return fresh;
}

std::string uploads_gone_conflict() {
    return "the uploads of this job are no longer kept, so it cannot run again; submit the files anew";
}

std::string remove_conflict() { return "the job is running; cancel it first, then delete it"; }

std::string like_pattern(const std::string& needle) {
    // Each %, _ and backslash gets a backslash in front, so it matches literally, and the % on
    // both ends allow a match anywhere: "a_b" becomes "%a\_b%".
    std::string pattern = "%";
    for (const char c : needle) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "%";
}

std::string uploads_like_pattern(const std::string& needle) {
    // Quoted as uploads_to_text writes names, then stripped of its outer quotes: the needle x"y
    // dumps as "x\"y", which is passed on as x\"y and becomes %x\\"y%.
    const std::string quoted = json(needle).dump(-1, ' ', false, json::error_handler_t::replace);
    return like_pattern(quoted.substr(1, quoted.size() - 2));
}

std::string out_of_attempts_reason(int max_attempts) {
    return "the analysis was interrupted during each of " + std::to_string(max_attempts) +
           " attempts (service stopped or worker lost); not tried again";
}

}  // namespace web

namespace web {

std::string label_conditions(const JobQuery& query, int first, bool dollar) {
    const auto param = [dollar](int n) { return (dollar ? "$" : "?") + std::to_string(n); };
    std::string sql;
    int n = first;
    // Each label takes two parameter numbers: with first 3 and two labels, they take 3 to 6 and
    // the step name takes 7.
    for (std::size_t i = 0; i < query.labels.size(); ++i, n += 2) {
        sql += " AND EXISTS (SELECT 1 FROM job_labels l WHERE l.job_id = jobs.id AND l.key = " + param(n) +
               " AND l.value = " + param(n + 1) + ")";
    }
    if (query.step_name) {
        sql += " AND jobs.step_name = " + param(n);
    }
    return sql;
}

}  // namespace web
