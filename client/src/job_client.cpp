/*
 * Runs one job against the service and turns its outcome into output and an exit code. run goes
 * through an optional health check, job creation with the upload, and polling until the job ends
 * or the deadline passes. Then the last job document is printed or written to a file and, when
 * asked for, a JUnit report is written. The codes 0 to 4 separate a done job, a job that did not
 * end as done, network or answer trouble, output trouble and a time-out. The last document seen
 * while polling reaches both writers through run.
 */
#include "client/job_client.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <ostream>
#include <thread>
#include <utility>

#include "client/http_request.hpp"
#include "client/junit_report.hpp"
#include "client/service_answers.hpp"
#include "client/timeouts.hpp"
#include "client/url.hpp"

namespace client {

using nlohmann::json;

namespace {

constexpr int exit_done = 0;
constexpr int exit_failed = 1;
constexpr int exit_network = 2;
constexpr int exit_output = 3;
constexpr int exit_timeout = 4;

// Example: --poll 0 or a negative value becomes 0.05 s, so polling never becomes an unbroken
// stream of requests.
constexpr double min_poll_seconds = 0.05;

bool is_success(const HttpResponse& response) {
    return response.status_code >= 200 && response.status_code <= 299;
}

void report_status(std::ostream& err, const std::string& what, const HttpResponse& response) {
    err << what << " HTTP " << response.status_code << "\n" << response.body << "\n";
}

std::string string_member(const json& object, const char* key) {
    const auto it = object.find(key);
    // A present value that is not a string makes get throw a json type_error, which run_client
    // reports with exit 2.
    return it == object.end() ? std::string() : it->get<std::string>();
}

}  // namespace

std::string serialize_job_document(const json& job) {
    // With nlohmann's default strict error handler, a string that is not valid UTF-8 makes dump
    // throw a type_error.
    return job.dump(2, ' ', /*ensure_ascii=*/false);
}

JobClient::JobClient(JobSettings settings, std::ostream& out, std::ostream& err)
    : settings_(std::move(settings)), out_(out), err_(err) {}

// poll_job's result picks the path: exit_timeout still gets a JUnit report but no document, any
// other code of 0 or more ends the run without either, and -1 means the job ended, so both are
// written.
int JobClient::run() {
    if (!settings_.skip_health && !check_health()) {
        return exit_network;
    }
    // Taken before the upload, so the report's time covers submission as well as waiting.
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> job_id = create_job();
    if (!job_id) {
        return exit_network;
    }
    json last_job;
    const int poll_result = poll_job(*job_id, last_job);
    // Evaluated at each call, so on the normal path the figure also covers writing the document.
    const auto seconds = [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    if (poll_result == exit_timeout) {
        const int junit_result = write_junit(*job_id, last_job, /*timed_out=*/true, seconds());
        // A report that cannot be written (3) replaces the time-out code 4.
        return junit_result == exit_done ? exit_timeout : junit_result;
    }
    if (poll_result >= 0) {
        return poll_result;
    }
    const int result = write_document(last_job);
    const int junit_result = write_junit(*job_id, last_job, /*timed_out=*/false, seconds());
    // Example: a failed job (1) whose report cannot be written ends with 3.
    return junit_result == exit_done ? result : junit_result;
}

// Only the status code decides success; the body is printed, formatted when it parses as JSON, and
// never otherwise checked.
bool JobClient::check_health() {
    const HttpResponse response =
        http_get(join_url(settings_.base_url, "/api/health"), settings_.http_timeout_seconds);
    if (!is_success(response)) {
        report_status(err_, "GET /api/health", response);
        return false;
    }
    if (!settings_.quiet) {
        const json health = parse_answer(response.body);
        if (health.is_discarded()) {
            out_ << response.body << "\n";
        } else {
            out_ << health.dump(2) << "\n";
        }
    }
    return true;
}

// Every failure is reported on err_ and gives nullopt, which run maps to exit 2; a job_id that is
// not a string throws from read_create_job_answer instead.
std::optional<std::string> JobClient::create_job() {
    const HttpResponse response = post_job(join_url(settings_.base_url, "/api/jobs"),
                                           settings_.input, settings_.upload_timeout_seconds, settings_.fields);
    if (!is_success(response)) {
        report_status(err_, "POST /api/jobs", response);
        return std::nullopt;
    }
    const CreateJobAnswer created = read_create_job_answer(response.body);
    if (created.kind == CreateJobAnswer::Kind::NotJson) {
        err_ << "Invalid JSON in create-job response\n";
        return std::nullopt;
    }
    if (created.kind == CreateJobAnswer::Kind::NoJobId) {
        err_ << "Invalid response: " << response.body << "\n";
        return std::nullopt;
    }
    const std::string& job_id = created.job_id;
    if (!settings_.quiet) {
        out_ << "job_id=" << job_id << " input_kind=" << settings_.input.input_kind << "\n";
    }
    return job_id;
}

// Returns an exit code when polling ends the run, or -1 once the job has ended;
// `last_job` holds the last document received.
int JobClient::poll_job(const std::string& job_id, json& last_job) {
    using clock = std::chrono::steady_clock;
    // Counted from the first poll, not from submission, so the upload does not use up the wait.
    // Example: 7200 gives a deadline two hours after polling starts.
    const clock::time_point deadline = clock::now() + bounded_duration(settings_.timeout_seconds);
    // Example: a job id "a/b" becomes "a%2Fb" and stays one path segment.
    const std::string url = join_url(settings_.base_url, "/api/jobs/" + encode_path_segment(job_id));
    const auto pause = bounded_duration(std::max(settings_.poll_seconds, min_poll_seconds));
    std::string last_line;
    for (;;) {
        // Tested only before each request, so the run can pass the deadline by up to one pause and
        // one request.
        if (clock::now() > deadline) {
            err_ << "Timeout waiting for job\n";
            return exit_timeout;
        }
        const HttpResponse response = http_get(url, settings_.http_timeout_seconds);
        if (!is_success(response)) {
            report_status(err_, "GET job", response);
            return exit_network;
        }
        // A "status" or "stage" that is not a string throws here and ends the run with exit 2 in
        // run_client.
        JobAnswer job = read_job_answer(response.body);
        if (!job.valid) {
            err_ << "Invalid job JSON\n";
            return exit_network;
        }
        // Example: status "running" with stage "decode" prints "[running] decode" once, until
        // either value changes.
        const std::string line = "[" + job.status + "] " + job.stage;
        if (line != last_line && !settings_.quiet) {
            out_ << line << "\n";
            last_line = line;
        }
        // Kept for the report of a job that runs out of time.
        last_job = std::move(job.document);
        // done, failed and cancelled all end polling; run then writes whatever document arrived.
        if (job.ended()) {
            return -1;
        }
        std::this_thread::sleep_for(pause);
    }
}

int JobClient::write_document(const json& job) {
    const std::string document = serialize_job_document(job);
    // The code rests on the document's status alone: "done" gives 0, anything else, "failed" and
    // "cancelled" included, gives 1, unless writing fails (3).
    const int result = string_member(job, "status") == "done" ? exit_done : exit_failed;
    if (!settings_.output_path) {
        // Flushed before the state is tested, so a failing write shows up now and not at exit.
        out_ << document << "\n" << std::flush;
        // A document lost on a broken standard output is not a success.
        if (!out_) {
            err_ << "Cannot write standard output\n";
            return exit_output;
        }
        return result;
    }
    const std::string& path = *settings_.output_path;
    // Binary mode avoids newline translation; the file gets the document without the trailing
    // newline standard output gets.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        err_ << "Cannot open output file\n";
        return exit_output;
    }
    file << document;
    file.close();
    // A full disk shows only when the buffer is flushed: check after closing.
    if (!file) {
        err_ << "Cannot write output file\n";
        return exit_output;
    }
    if (!settings_.quiet) {
        out_ << "Wrote " << path << "\n";
    }
    return result;
}

}  // namespace client

namespace client {

// Written after the document, whatever it says; exit_done unless the file cannot be written.
int JobClient::write_junit(const std::string& job_id, const json& job, bool timed_out, double seconds) {
    if (!settings_.junit_path) {
        // Nothing was asked for, so 0 lets run keep its own result code.
        return exit_done;
    }
    JunitJob report;
    report.job_id = job_id;
    // Null when the deadline passed before any answer arrived.
    report.document = job;
    report.timed_out = timed_out;
    report.timeout_seconds = settings_.timeout_seconds;
    report.seconds = seconds;
    // Example: with no --name and a video "clip.mp4", the report's fallback name is "clip.mp4".
    report.fallback_name = settings_.fields.name.value_or(settings_.input_name);
    report.base_url = settings_.base_url;
    report.labels = settings_.fields.labels;
    const std::string& path = *settings_.junit_path;
    // Both building and writing the report sit in the try, so any std::exception from either
    // becomes exit 3 with the path in the message.
    try {
        write_report_file(path, junit_report(report));
    } catch (const std::exception& e) {
        err_ << "Cannot write JUnit file " << path << ": " << e.what() << "\n";
        return exit_output;
    }
    if (!settings_.quiet) {
        out_ << "Wrote " << path << "\n";
    }
    return exit_done;
}

}  // namespace client
