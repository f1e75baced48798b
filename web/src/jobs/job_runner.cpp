#include "jobs/job_runner.hpp"

#include <signal.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/service_log.hpp"
#include "common/wall_clock.hpp"
#include "jobs/analyzer_input.hpp"
#include "jobs/analyzer_output.hpp"
#include "jobs/photosensitivity_verdict.hpp"
#include "store/job_row.hpp"

namespace web {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t max_reason_length = 300;
// The analyzer's standard output and error, in its working directory.
constexpr const char* analyzer_output_name = "analyzer.log";
// Upload names the report's head lists; the frames carry every one.
constexpr std::size_t report_input_names = 20;

JobOutcome failure(std::string error) {
    JobOutcome outcome;
    outcome.reason = error.size() > max_reason_length ? error.substr(0, max_reason_length) + "..." : error;
    outcome.error = std::move(error);
    return outcome;
}

std::string signal_name(int sig) {
    const char* abbrev = ::sigabbrev_np(sig);
    return abbrev != nullptr ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

// The analyzer labels frames by the paths it was given; the user knows them by the names
// they uploaded.
void relabel_findings(json& result, const std::map<std::string, std::string>& labels) {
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

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        throw fs::filesystem_error("cannot write", file, std::make_error_code(std::errc::io_error));
    }
}

// Keeps a running job's lease on a thread of its own, so that neither a slow database nor
// a long analysis holds up the other: renews it every second with the analysis's progress
// as its output shows it, and says when the lease is lost or the job was cancelled.
class LeaseKeeper {
public:
    LeaseKeeper(JobStore& store, const JobRecord& job, std::chrono::milliseconds lease,
                std::filesystem::path output)
        : store_(store), id_(job.id), lease_(job.lease), length_(lease), output_(std::move(output)) {
        thread_ = std::thread([this] { keep(); });
    }
    ~LeaseKeeper() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    LeaseKeeper(const LeaseKeeper&) = delete;
    LeaseKeeper& operator=(const LeaseKeeper&) = delete;

    bool lost() const { return lost_.load(); }
    bool cancelled() const { return cancelled_.load(); }

private:
    void keep() {
        // At least three renewals per lease, so one or two may fail on a short outage; and
        // one a second, so that progress shows and a cancel is heard soon.
        const auto interval = std::clamp(length_ / 3, std::chrono::milliseconds(100), std::chrono::milliseconds(1000));
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, interval, [this] { return done_; })) {
            lock.unlock();
            try {
                const LeaseState state =
                    store_.renew(id_, lease_, now_ms() + length_.count(), progress_of(output_tail(output_)));
                if (state == LeaseState::Lost) {
                    lost_ = true;
                    return;
                }
                if (state == LeaseState::CancelRequested) {
                    cancelled_ = true;
                }
            } catch (const std::exception& e) {
                log_line("job " + short_id(id_) + ": cannot renew its lease: " + e.what());
            }
            lock.lock();
        }
    }

    JobStore& store_;
    const std::string id_;
    const std::string lease_;
    const std::chrono::milliseconds length_;
    const std::filesystem::path output_;
    std::atomic<bool> lost_{false};
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;  // guarded by mutex_
    std::thread thread_;
};

// The names the report shows for a job: the job's name as title, the upload names as its
// input, and each frame by the upload it came from, so no path of the service shows.
std::string report_names(const JobRecord& job, const AnalyzerInput& input) {
    json inputs = json::array();
    for (std::size_t i = 0; i < job.uploads.size() && i < report_input_names; ++i) {
        inputs.push_back(job.uploads[i]);
    }
    if (job.uploads.size() > report_input_names) {
        inputs.push_back("... and " + std::to_string(job.uploads.size() - report_input_names) + " more");
    }
    json frames = json::object();
    for (const auto& [label, name] : input.labels) {
        frames[label] = name;
    }
    return json{{"title", job.name}, {"inputs", inputs}, {"frames", frames}}.dump(
        -1, ' ', false, json::error_handler_t::replace);
}

int64_t findings_in(const json& result) {
    const auto findings = result.find("findings");
    return findings != result.end() && findings->is_array() ? static_cast<int64_t>(findings->size()) : 0;
}

JobOutcome cancelled_outcome() {
    JobOutcome outcome;
    outcome.cancelled = true;
    outcome.reason = cancelled_reason();
    return outcome;
}

}  // namespace

JobRunner::JobRunner(JobStore& store, const DataDir& dirs, RunSettings settings)
    : store_(store), dirs_(dirs), settings_(std::move(settings)) {}

void JobRunner::run(const JobRecord& job, const Shutdown& shutdown) {
    const auto started = std::chrono::steady_clock::now();
    const fs::path work = dirs_.work_dir(job.id, job.attempts);
    bool abandoned = false;
    bool lease_lost = false;
    bool cancelled = false;
    JobOutcome outcome;
    {
        LeaseKeeper keeper(store_, job, settings_.lease, work / analyzer_output_name);
        const Shutdown run_shutdown{shutdown.stopping, [&] {
                                        return shutdown.abandon() || keeper.lost() || keeper.cancelled();
                                    }};
        try {
            // An earlier, interrupted attempt may have left its directory.
            dirs_.remove_work_dirs(job.id);
            outcome = analyse(job, work, run_shutdown, abandoned);
        } catch (const std::exception& e) {
            outcome = failure(std::string("the service could not run the analysis: ") + e.what());
        }
        lease_lost = keeper.lost();
        // A cancel that came after the analysis ended is too late: its outcome stands.
        cancelled = keeper.cancelled() && abandoned;
    }
    bool recorded = false;
    if (!lease_lost) {
        if (cancelled) {
            recorded = store_.complete(job.id, job.lease, cancelled_outcome(), now_ms());
        } else if (abandoned) {
            recorded = store_.requeue(job.id, job.lease, /*count_attempt=*/false);
        } else {
            recorded = store_.complete(job.id, job.lease, outcome, now_ms());
        }
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::remove(dirs_.job_dir(job.id), ec);  // only when empty: the SQLite store keeps files there
    if (!recorded) {
        log_line("job " + short_id(job.id) + ": it is no longer this worker's (its lease ran out or it was " +
                 "deleted); this run's outcome is dropped");
        return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::ostringstream line;
    line.precision(3);
    if (cancelled) {
        line << "job " << short_id(job.id) << ": cancelled after " << seconds << " s";
    } else if (abandoned) {
        line << "job " << short_id(job.id) << ": stopped by shutdown, queued again";
    } else {
        line << "job " << short_id(job.id) << ": " << (outcome.done ? "done" : "failed") << " after " << seconds
             << " s" << (outcome.done ? "" : ": " + outcome.reason);
    }
    log_line(line.str());
}

JobOutcome JobRunner::analyse(const JobRecord& job, const fs::path& work, const Shutdown& shutdown,
                              bool& abandoned) {
    fs::create_directories(work);
    fs::permissions(work, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(work / "uploads");
    const std::optional<std::vector<fs::path>> uploads = store_.fetch_uploads(job, work / "uploads");
    if (!uploads) {
        return failure("the uploaded files of this job are missing");
    }
    const AnalyzerInput input = prepare_analyzer_input(job.input_kind, job.uploads, *uploads, work);
    const fs::path result_file = work / "result.json";
    const fs::path report_file = work / "report.html";
    const fs::path names_file = work / "report-names.json";
    const fs::path check_file = work / "photosensitivity.json";
    write_text(names_file, report_names(job, input));
    std::vector<std::string> argv = {settings_.analyzer.string(), "--type", input.type,
                                     "--input", input.input.string(), "--output", result_file.string(),
                                     "--report", report_file.string(), "--report-names", names_file.string(),
                                     "--progress"};
    // Only a fixed option and a path of the service's own: nothing of the submission.
    if (job.photosensitivity) {
        argv.push_back("--photosensitivity");
        argv.push_back(check_file.string());
        // One of two fixed words, checked when the job was taken (the submission's choice,
        // else its configuration's); given always, so that the job runs by the rule it shows.
        argv.push_back("--photosensitivity-rule");
        argv.push_back(job.photosensitivity_rule == "broadcast" ? "broadcast" : "wcag");
    }
    if (job.moving_flash) {
        argv.push_back("--moving-flash");
    }
    // A number the service checked when it took the job.
    if (job.frame_interval_ms && input.type != "video") {
        argv.push_back("--frame-interval-ms");
        argv.push_back(std::to_string(*job.frame_interval_ms));
    }
    if (job.config) {
        const fs::path config_file = work / "config.json";
        write_text(config_file, *job.config);
        argv.push_back("--config");
        argv.push_back(config_file.string());
    }
    const fs::path messages = work / analyzer_output_name;
    // The analyzer's temporary frame directory goes into the working directory, so it is
    // removed with it even when the analyzer is killed.
    const ProcessEnd end = run_process(argv, work, messages, {{"TMPDIR", work.string()}},
                                       settings_.limits, shutdown.abandon);
    const std::string message = message_of(output_tail(messages));
    switch (end.how) {
        case ProcessEnd::How::Abandoned:
            abandoned = true;
            return {};
        case ProcessEnd::How::TimedOut:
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
    json result = json::parse(read_text(result_file), nullptr, false);
    if (!result.is_object()) {
        return failure("the analyzer wrote no result document");
    }
    relabel_findings(result, input.labels);
    JobOutcome outcome;
    if (job.photosensitivity) {
        // The document is kept as the analyzer wrote it, to be downloaded as it is.
        std::string check = read_text(check_file);
        outcome.photosensitivity_verdict = photosensitivity_verdict_of(check);
        if (!outcome.photosensitivity_verdict) {
            return failure("the analyzer wrote no photosensitivity document");
        }
        outcome.photosensitivity_document = std::move(check);
    }
    outcome.done = true;
    outcome.reason = "finished";
    outcome.findings = findings_in(result);
    outcome.result = result.dump(-1, ' ', false, json::error_handler_t::replace);
    std::error_code ec;
    if (fs::is_regular_file(report_file, ec)) {
        outcome.report = report_file;
    }
    return outcome;
}

}  // namespace web
