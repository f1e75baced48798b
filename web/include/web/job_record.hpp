#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace web {

enum class JobStatus { Queued, Running, Done, Failed };

// "queued", "running", "done", "failed".
const char* status_text(JobStatus status);

// One analysis job as the store keeps it. Times are milliseconds since the Unix epoch.
struct JobRecord {
    std::string id;
    JobStatus status = JobStatus::Queued;
    std::string input_kind;            // "video", "dir_files" or "dir_folder"
    std::vector<std::string> uploads;  // the file names as sent, in upload order (data only)
    std::optional<std::string> config; // step configuration (JSON object text) for the analyzer
    int64_t created_ms = 0;
    std::optional<int64_t> started_ms;
    std::optional<int64_t> finished_ms;
    int attempts = 0;                  // analyses started, including an interrupted one
    std::string reason;                // why a failed job failed (short text)
    std::string error;                 // the analyzer's message of a failed job
    std::optional<std::string> result; // the analyzer's result document (JSON text) of a done job
    bool has_report = false;           // the analyzer's visual report is kept with the job
    // The claim of a running job: a token that only its worker knows, and when the claim
    // ends unless renewed. Another worker may take the job once it has ended.
    std::string lease;
    std::optional<int64_t> lease_until_ms;
};

// How a running job ended.
struct JobOutcome {
    bool done = false;                 // else failed
    std::string reason;
    std::string error;
    std::optional<std::string> result;
    // The analyzer's visual report as a file; the store keeps its own copy.
    std::optional<std::filesystem::path> report;
};

}  // namespace web
