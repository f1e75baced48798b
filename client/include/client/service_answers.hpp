#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace client {

// Deepest nesting of arrays and objects accepted in a service answer. Printing or copying a
// document recurses once per level, so a hostile answer nested a million levels deep would
// exhaust the stack; deeper answers are treated as text that is not JSON.
constexpr int max_answer_depth = 512;

// The answer body parsed as JSON (comments not allowed); a discarded value when it is not
// JSON or nests deeper than max_answer_depth.
nlohmann::json parse_answer(const std::string& body);

// What the create-job answer says.
struct CreateJobAnswer {
    enum class Kind { Created, NotJson, NoJobId };
    Kind kind = Kind::NotJson;
    std::string job_id;  // set when Created
};

// Throws nlohmann::json::type_error when "job_id" is present but not a string.
CreateJobAnswer read_create_job_answer(const std::string& body);

// What one job-status answer says.
struct JobAnswer {
    bool valid = false;   // a JSON object
    std::string status;   // "" when missing
    std::string stage;    // "" when missing
    nlohmann::json document;

    // A cancelled job can never finish: waiting for it would only run into the time-out.
    bool ended() const { return status == "done" || status == "failed" || status == "cancelled"; }
};

// Throws nlohmann::json::type_error when "status" or "stage" is present but not a string.
JobAnswer read_job_answer(const std::string& body);

}  // namespace client
