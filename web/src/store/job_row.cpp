#include "store/job_row.hpp"

#include <nlohmann/json.hpp>

namespace web {

using nlohmann::json;

JobStatus status_from_text(const std::string& text) { return status_named(text).value_or(JobStatus::Queued); }

std::string uploads_to_text(const std::vector<std::string>& uploads) {
    return json(uploads).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::vector<std::string> uploads_from_text(const std::string& text) {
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

const char* outcome_status(const JobOutcome& outcome) {
    return outcome.cancelled ? "cancelled" : outcome.done ? "done" : "failed";
}

std::string cancel_conflict(JobStatus status) {
    return std::string("the job has already ended (") + status_text(status) + "); there is nothing to cancel";
}

std::string rerun_conflict() { return "the job has not ended yet; run it again once it has"; }

JobRecord rerun_record(JobRecord fresh, const JobRecord& old) {
    fresh.status = JobStatus::Queued;
    fresh.name = old.name;
    fresh.input_kind = old.input_kind;
    fresh.uploads = old.uploads;
    fresh.config = old.config;
    fresh.photosensitivity = old.photosensitivity;
    return fresh;
}

std::string uploads_gone_conflict() {
    return "the uploads of this job are no longer kept, so it cannot run again; submit the files anew";
}

std::string remove_conflict() { return "the job is running; cancel it first, then delete it"; }

std::string like_pattern(const std::string& needle) {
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
    const std::string quoted = json(needle).dump(-1, ' ', false, json::error_handler_t::replace);
    return like_pattern(quoted.substr(1, quoted.size() - 2));
}

std::string out_of_attempts_reason(int max_attempts) {
    return "the analysis was interrupted during each of " + std::to_string(max_attempts) +
           " attempts (service stopped or worker lost); not tried again";
}

}  // namespace web
