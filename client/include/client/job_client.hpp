#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/job_input.hpp"

namespace client {

// Everything the exchange with the job service needs, taken from the command line.
struct JobSettings {
    std::string base_url;
    JobInput input;
    std::string input_name;  // see input_name()
    double poll_seconds = 0.5;
    double timeout_seconds = 7200.0;
    long http_timeout_seconds = 60;    // T_http, whole seconds, at least 1
    long upload_timeout_seconds = 3600;  // T_up, whole seconds, at least 1
    bool quiet = false;
    bool skip_health = false;
    std::optional<std::string> output_path;
    JobFields fields;
    std::optional<std::string> junit_path;  // a JUnit XML report of the job's outcome
};

// The final job document: 2-space indent, sorted keys, UTF-8 written as is.
std::string serialize_job_document(const nlohmann::json& job);

// Health check, job creation, polling and the final document. Expects libcurl's
// global state to be initialised. Returns the exit code; exceptions (transfer
// errors, JSON type errors) propagate to the caller.
class JobClient {
public:
    JobClient(JobSettings settings, std::ostream& out, std::ostream& err);

    int run();

private:
    bool check_health();
    std::optional<std::string> create_job();
    int poll_job(const std::string& job_id, nlohmann::json& last_job);
    int write_document(const nlohmann::json& job);
    int write_junit(const std::string& job_id, const nlohmann::json& job, bool timed_out, double seconds);

    JobSettings settings_;
    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace client
