/*
 * Runs one attempt of one job and records how it ended. run clears earlier work directories, calls
 * analyse, removes this attempt's work directory, then either requeues the job without counting
 * the attempt when shutdown abandoned it, or stores the outcome, removes the run files and logs
 * the time taken. analyse checks the uploads, prepares the analyzer input in the work directory,
 * runs the analyzer under the configured limits and turns its end into a JobOutcome. A failure
 * keeps the full error and a shortened reason; a success carries the relabelled result JSON and
 * the report, moved to the job's report file when one was written.
 */
#include "job_runner.hpp"

#include <signal.h>
#include <string.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "analyzer_input.hpp"
#include "service_log.hpp"

namespace web {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A longer error is cut for the reason: a 350-character error gives 300 characters plus "...",
// while error keeps all 350.
constexpr std::size_t max_reason_length = 300;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

JobOutcome failure(std::string error) {
    JobOutcome outcome;
    outcome.reason = error.size() > max_reason_length ? error.substr(0, max_reason_length) + "..." : error;
    outcome.error = std::move(error);
    return outcome;
}

std::string signal_name(int sig) {
    // sigabbrev_np returns the name without its SIG prefix, or null for an unknown number, so 9
    // gives "SIGKILL" and an unknown 99 gives "signal 99".
    const char* abbrev = ::sigabbrev_np(sig);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

// The analyzer labels frames by the paths it was given; the user knows them by the names
// they uploaded.
void relabel_findings(json& result, const std::map<std::string, std::string>& labels) {
    // Only string path_start and path_end values found in labels are replaced; any other value is
    // left as the analyzer wrote it.
    const auto findings = result.find("findings");
    if (findings == result.end() || !findings->is_array()) {
        return;
    }
    for (json& finding : *findings) {
        if (!finding.is_object()) {
            continue;
        }
        for (const char* key : {"path_start", "path_end"}) {
            const auto value = finding.find(key);
            if (value != finding.end() && value->is_string()) {
                const auto label = labels.find(value->get<std::string>());
                if (label != labels.end()) {
                    *value = label->second;
                }
            }
        }
    }
}

// A missing file gives empty text, which analyse's parse then treats as no result document.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the check makes a failed final flush count as a write error; the thrown
    // filesystem_error reaches run as a failed outcome.
    out.close();
    if (!out) {
        throw fs::filesystem_error("cannot write", file, std::make_error_code(std::errc::io_error));
    }
}

}  // namespace

JobRunner::JobRunner(JobStore& store, const DataDir& dirs, RunSettings settings)
    : store_(store), dirs_(dirs), settings_(std::move(settings)) {}

void JobRunner::run(const JobRecord& job, const Shutdown& shutdown) {
    const auto started = std::chrono::steady_clock::now();
    // The work directory depends on the attempt count, so each attempt gets its own.
    const fs::path work = dirs_.work_dir(job.id, job.attempts);
    bool abandoned = false;
    JobOutcome outcome;
    try {
        // An earlier, interrupted attempt may have left its directory.
        dirs_.remove_work_dirs(job.id);
        // Inside the try so a failure to clear old directories becomes a failed outcome instead of
        // escaping run.
        outcome = analyse(job, work, shutdown, abandoned);
    } catch (const std::exception& e) {
        outcome = failure(std::string("the service could not run the analysis: ") + e.what());
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    // An abandoned attempt neither completes the job nor removes its run files, since the requeued
    // job needs them again.
    if (abandoned) {
        store_.requeue(job.id, /*count_attempt=*/false);
        log_line("job " + short_id(job.id) + ": stopped by shutdown, queued again");
        return;
    }
    store_.complete(job.id, outcome, now_ms());
    dirs_.remove_run_files(job.id);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::ostringstream line;
    // Three significant digits, so 12.3456 seconds is logged as 12.3.
    line.precision(3);
    line << "job " << short_id(job.id) << ": " << (outcome.done ? "done" : "failed") << " after "
         << seconds << " s" << (outcome.done ? "" : ": " + outcome.reason);
    log_line(line.str());
}

JobOutcome JobRunner::analyse(const JobRecord& job, const fs::path& work, const Shutdown& shutdown,
                              bool& abandoned) {
    // Checked before the work directory is made, so a job missing uploads fails without starting
    // the analyzer.
    if (!dirs_.uploads_complete(job.id, job.uploads.size())) {
        return failure("the uploaded files of this job are missing");
    }
    fs::create_directory(work);
    fs::permissions(work, fs::perms::owner_all, fs::perm_options::replace);
    std::vector<fs::path> uploads;
    for (std::size_t i = 0; i < job.uploads.size(); ++i) {
        uploads.push_back(dirs_.upload_file(job.id, i));
    }
    // The labels of the prepared input map the paths given to the analyzer back to upload names
    // for relabel_findings.
    const AnalyzerInput input = prepare_analyzer_input(job.input_kind, job.uploads, uploads, work);
    const fs::path result_file = work / "result.json";
    const fs::path report_file = work / "report.html";
    std::vector<std::string> argv = {settings_.analyzer.string(), "--type", input.type,
                                     "--input", input.input.string(), "--output", result_file.string(),
                                     "--report", report_file.string()};
    if (job.config) {
        const fs::path config_file = work / "config.json";
        write_text(config_file, *job.config);
        argv.push_back("--config");
        argv.push_back(config_file.string());
    }
    const fs::path messages = work / "analyzer.log";
    // The analyzer's temporary frame directory goes into the working directory, so it is
    // removed with it even when the analyzer is killed.
    const ProcessEnd end = run_process(argv, work, messages, {{"TMPDIR", work.string()}},
                                       settings_.limits, shutdown.abandon);
    // The last line the analyzer wrote to its log becomes the failure message where there is one.
    const std::string message = last_line_of(messages);
    switch (end.how) {
        case ProcessEnd::How::Abandoned:
            abandoned = true;
            return {};
        case ProcessEnd::How::TimedOut:
            // Integer division by 1000: a wall-clock limit of 90500 is reported as 90 s.
            return failure("the analysis took longer than " +
                           std::to_string(settings_.limits.wall_clock.count() / 1000) +
                           " s and was stopped");
        case ProcessEnd::How::Signaled:
            // Stopped together with the service (a signal to its whole process group, e.g.
            // from a service manager): not the job's fault.
            if (shutdown.stopping() && (end.code == SIGTERM || end.code == SIGINT ||
                                        end.code == SIGHUP || end.code == SIGKILL)) {
                abandoned = true;
                return {};
            }
            return failure(message.empty() ? "the analyzer ended by " + signal_name(end.code)
                                           : message + " (" + signal_name(end.code) + ")");
        case ProcessEnd::How::Exited:
            break;
    }
    if (end.code != 0) {
        return failure(message.empty() ? "the analyzer ended with status " + std::to_string(end.code)
                                       : message);
    }
    // Parsed without exceptions: a missing, empty or non-JSON result file and a top-level value
    // that is not an object all fail the job.
    json result = json::parse(read_text(result_file), nullptr, false);
    if (!result.is_object()) {
        return failure("the analyzer wrote no result document");
    }
    relabel_findings(result, input.labels);
    JobOutcome outcome;
    outcome.done = true;
    outcome.reason = "finished";
    outcome.result = result.dump(-1, ' ', false, json::error_handler_t::replace);
    std::error_code ec;
    // The report is optional; a rename that throws makes run record the job as failed.
    if (fs::is_regular_file(report_file, ec)) {
        fs::rename(report_file, dirs_.report_file(job.id));
        outcome.has_report = true;
    }
    return outcome;
}

}  // namespace web
