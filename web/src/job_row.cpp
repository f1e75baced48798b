/*
 * Converts job fields to and from the text stored for them: status names, the upload-name list as
 * a JSON array, UTF-8 repair, and the reason for running out of attempts. Reading is lenient, so
 * unknown status text becomes Queued and unusable list text an empty list.
 */
#include "job_row.hpp"

#include <nlohmann/json.hpp>

namespace web {

using nlohmann::json;

JobStatus status_from_text(const std::string& text) {
    if (text == "running") {
        return JobStatus::Running;
    }
    if (text == "done") {
        return JobStatus::Done;
    }
    if (text == "failed") {
        return JobStatus::Failed;
    }
    return JobStatus::Queued;
}

std::string uploads_to_text(const std::vector<std::string>& uploads) {
    return json(uploads).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Entries that are not strings are dropped, so ["a", 1, "b"] reads as a and b.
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

// Invalid byte sequences come back as U+FFFD.
std::string valid_utf8(const std::string& text) {
    // The serialiser's replacing mode is a tested UTF-8 validator.
    return json::parse(json(text).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
}

std::string out_of_attempts_reason(int max_attempts) {
    return "the analysis was interrupted during each of " + std::to_string(max_attempts) +
           " attempts (service stopped or worker lost); not tried again";
}

}  // namespace web
