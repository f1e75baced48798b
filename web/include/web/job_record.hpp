#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace web {

enum class JobStatus { Queued, Running, Done, Failed, Cancelled };

// "queued", "running", "done", "failed", "cancelled".
const char* status_text(JobStatus status);

// The status named by `text`; nothing for a text that names none.
std::optional<JobStatus> status_named(const std::string& text);

// True once a job can change no more by itself: done, failed or cancelled.
bool has_ended(JobStatus status);

// How far a running analysis has got, as the analyzer reports it: its stage ("measuring
// similarity", "detecting flashes", ...) and the frames of the similarity pass it has
// measured of how many. Empty before the analyzer says anything.
struct JobProgress {
    std::string stage;
    std::optional<int64_t> frames_done;
    std::optional<int64_t> frames_total;

    bool operator==(const JobProgress& other) const {
        return stage == other.stage && frames_done == other.frames_done && frames_total == other.frames_total;
    }
};

// What the photosensitivity check of a done job found, from the analyzer's document: its
// verdict ("pass" or "fail" by WCAG; "pass", "pass_with_warning", "extended_fail" or "fail"
// by the broadcast rule), the most general and red flashes (broadcast: transitions) of one
// place within one second, and how many windows of each band the document lists, general and
// red together (the warning and extended bands only by the broadcast rule; all three unknown
// for a verdict stored before they were kept).
struct PhotosensitivityVerdict {
    std::string verdict;
    int64_t general_max_per_second = 0;
    int64_t red_max_per_second = 0;
    std::optional<int64_t> warning_windows;
    std::optional<int64_t> extended_windows;
    std::optional<int64_t> failing_windows;

    bool operator==(const PhotosensitivityVerdict& other) const {
        return verdict == other.verdict && general_max_per_second == other.general_max_per_second &&
               red_max_per_second == other.red_max_per_second && warning_windows == other.warning_windows &&
               extended_windows == other.extended_windows && failing_windows == other.failing_windows;
    }
};

// The photosensitivity check's rules: "wcag" (the default) and "broadcast".
bool is_photosensitivity_rule(const std::string& text);

// One analysis job as the store keeps it. Times are milliseconds since the Unix epoch.
struct JobRecord {
    std::string id;
    JobStatus status = JobStatus::Queued;
    std::string name;                  // what the job is called in lists: given or made from the uploads
    std::string input_kind;            // "video", "dir_files" or "dir_folder"
    std::vector<std::string> uploads;  // the file names as sent, in upload order (data only)
    std::optional<std::string> config; // step configuration (JSON object text) for the analyzer
    bool photosensitivity = false;     // the analyzer also runs the photosensitivity check
    std::string photosensitivity_rule = "wcag";  // the check's rule: "wcag" or "broadcast"
    bool moving_flash = false;         // the analyzer also looks for flashes in moving content
    int64_t created_ms = 0;
    std::optional<int64_t> started_ms;
    std::optional<int64_t> finished_ms;
    int attempts = 0;                  // analyses started, including an interrupted one
    std::string reason;                // why a failed job failed (short text)
    std::string error;                 // the analyzer's message of a failed job
    std::optional<std::string> result; // the analyzer's result document (JSON text) of a done job
    std::optional<int64_t> findings;   // number of findings of a done job
    // The check's verdict of a done job it was asked for; its whole document is read from
    // the store on its own (JobStore::photosensitivity_document).
    std::optional<PhotosensitivityVerdict> photosensitivity_verdict;
    bool has_report = false;           // the analyzer's visual report is kept with the job
    bool cancel_requested = false;     // a running job the user cancelled; its worker stops it
    JobProgress progress;              // of a running job
    std::string rerun_of;              // the job whose uploads and configuration this one runs again
    // KEY=VALUE pairs the submitter gave (a build, a device, ...): what a farm filters and
    // groups its jobs by. A run again keeps them.
    std::map<std::string, std::string> labels;
    // The "step_name" of the configuration ("" when it names none); the store reads it from
    // the configuration when it adds the job.
    std::string step_name;
    // For a sequence or folder: frames timed 0, N, 2N, ... ms apart (the analyzer's
    // --frame-interval-ms) instead of by the numbers in their file names.
    std::optional<int64_t> frame_interval_ms;
    // The claim of a running job: a token that only its worker knows, and when the claim
    // ends unless renewed. Another worker may take the job once it has ended.
    std::string lease;
    std::optional<int64_t> lease_until_ms;
};

// How a running job ended.
struct JobOutcome {
    bool done = false;                 // else failed, or cancelled when `cancelled`
    bool cancelled = false;            // stopped because the user cancelled it
    std::string reason;
    std::string error;
    std::optional<std::string> result;
    std::optional<int64_t> findings;
    // The photosensitivity check's verdict and its document (JSON text as the analyzer
    // wrote it) when the check ran.
    std::optional<PhotosensitivityVerdict> photosensitivity_verdict;
    std::optional<std::string> photosensitivity_document;
    // The analyzer's visual report as a file; the store keeps its own copy.
    std::optional<std::filesystem::path> report;
};

}  // namespace web
