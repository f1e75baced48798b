#include "http/job_document.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/wall_clock.hpp"
#include "frame_names/file_kind.hpp"
#include "frame_names/stem_timestamp.hpp"
#include "jobs/analyzer_input.hpp"
#include "http/job_name.hpp"
#include "store/job_row.hpp"

namespace web {

using nlohmann::json;

namespace {
// A list of jobs is polled by the page every few seconds; a job of thousands of images
// is summarised by its first names and its count.
constexpr std::size_t summary_uploads = 10;

// A rate from the first second of an analysis says little.
constexpr int64_t least_ms_for_estimate = 1000;

// The stage of the similarity pass, the only one whose frames are counted.
const std::string pass_stage = "measuring similarity";

// The share of the frames measured, 0 to 1; 1 once a later stage runs; null without a
// total.
json progress_share(const JobProgress& progress) {
    if (!progress.frames_total || *progress.frames_total <= 0) {
        return nullptr;
    }
    if (progress.stage != pass_stage) {
        return 1.0;
    }
    const double share =
        static_cast<double>(progress.frames_done.value_or(0)) / static_cast<double>(*progress.frames_total);
    return std::clamp(share, 0.0, 1.0);
}

// Whole seconds left of the similarity pass at the rate measured since the analysis began;
// null before that rate means anything, and after the pass.
json seconds_left(const JobRecord& job, int64_t now) {
    const JobProgress& progress = job.progress;
    if (progress.stage != pass_stage || !progress.frames_total || !progress.frames_done ||
        *progress.frames_done <= 0 || !job.started_ms || now - *job.started_ms < least_ms_for_estimate) {
        return nullptr;
    }
    const double seconds_per_frame =
        static_cast<double>(now - *job.started_ms) / 1000.0 / static_cast<double>(*progress.frames_done);
    const int64_t left = std::max<int64_t>(*progress.frames_total - *progress.frames_done, 0);
    return static_cast<int64_t>(std::ceil(static_cast<double>(left) * seconds_per_frame));
}

// How an ended job came out, in one line to announce: "done: 2 findings, photosensitivity
// fail", "failed: <why>", "cancelled before it started"; null while it has not ended.
json outcome(const JobRecord& job) {
    switch (job.status) {
        case JobStatus::Queued:
        case JobStatus::Running:
            return nullptr;
        case JobStatus::Done: {
            const int64_t n = job.findings.value_or(0);
            std::string text = n == 0 ? "done: no findings"
                                      : "done: " + std::to_string(n) + (n == 1 ? " finding" : " findings");
            if (job.photosensitivity_verdict) {
                // "pass_with_warning" reads "pass with warning".
                std::string verdict = job.photosensitivity_verdict->verdict;
                std::replace(verdict.begin(), verdict.end(), '_', ' ');
                text += ", photosensitivity " + verdict;
            }
            return text;
        }
        case JobStatus::Failed:
            return "failed: " + (job.error.empty() ? job.reason : job.error);
        case JobStatus::Cancelled:
            return job.started_ms ? "cancelled while running" : cancelled_queued_reason();
    }
    return nullptr;
}

// For a sequence or folder timed by its file names: which times the first two frames get,
// so that numbered screenshots (shot_0001.png: 1 ms) show as what they are. Null for a
// video and for frames timed by a frame interval.
json frame_times_note(const JobRecord& job) {
    if (job.input_kind == "video" || job.frame_interval_ms) {
        return nullptr;
    }
    std::vector<std::size_t> order;
    if (job.input_kind == "dir_folder") {
        order = folder_order(job.uploads);
    } else {
        for (std::size_t i = 0; i < job.uploads.size(); ++i) {
            order.push_back(i);
        }
    }
    std::string examples;
    int shown = 0;
    for (const std::size_t i : order) {
        const std::filesystem::path name = std::filesystem::u8path(job.uploads[i]);
        if (shown == 2 || !frame_names::is_frame_image(name)) {
            continue;
        }
        examples += std::string(shown++ == 0 ? "" : ", ") + name.filename().u8string() + " at " +
                    std::to_string(frame_names::frame_timestamp_from_stem(name.stem().u8string())) + " ms";
    }
    if (shown == 0) {
        return nullptr;
    }
    return "frame times are read from the file names as milliseconds (" + examples +
           "); give a frame interval when the numbers in them are not times";
}

}  // namespace

std::string utc_time_text(int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int64_t millis = ms - static_cast<int64_t>(seconds) * 1000;
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
    return std::string(text, n) + fraction;
}

std::string job_stage(const JobRecord& job, std::size_t ahead) {
    switch (job.status) {
        case JobStatus::Queued:
            return "queued, " + std::to_string(ahead) + " ahead" +
                   (job.attempts > 0 ? " (to run again after an interruption)" : "");
        case JobStatus::Running: {
            if (job.cancel_requested) {
                return "cancelling";
            }
            std::string stage = "analyzing";
            if (job.attempts > 1) {
                stage += " (attempt " + std::to_string(job.attempts) + ")";
            }
            return job.progress.stage.empty() ? stage : stage + ": " + job.progress.stage;
        }
        case JobStatus::Done:
            return "finished";
        case JobStatus::Failed:
            return job.reason;
        case JobStatus::Cancelled:
            // Also a job cancelled in the queue before the reason told it apart.
            return job.started_ms ? job.reason : cancelled_queued_reason();
    }
    return {};
}

json job_document(const JobRecord& job, std::size_t ahead, bool summary) {
    const auto time_or_null = [](const std::optional<int64_t>& ms) {
        return ms ? json(utc_time_text(*ms)) : json(nullptr);
    };
    const auto number_or_null = [](const std::optional<int64_t>& n) { return n ? json(*n) : json(nullptr); };
    json doc = {
        {"job_id", job.id},
        {"status", status_text(job.status)},
        {"stage", job_stage(job, ahead)},
        {"name", plain_job_name(job.name)},
        {"input_kind", job.input_kind},
        {"uploads", job.uploads},
        {"upload_count", job.uploads.size()},
        {"created", utc_time_text(job.created_ms)},
        {"started", time_or_null(job.started_ms)},
        {"finished", time_or_null(job.finished_ms)},
        {"attempts", job.attempts},
        {"duration_ms", job.started_ms && job.finished_ms ? json(*job.finished_ms - *job.started_ms) : json(nullptr)},
        {"progress", nullptr},
        {"cancel_requested", job.cancel_requested},
        {"rerun_of", job.rerun_of.empty() ? json(nullptr) : json(job.rerun_of)},
        {"labels", json(job.labels)},
        {"step_name", job.step_name},
        {"page", "/jobs/" + job.id},
        {"queue_position", job.status == JobStatus::Queued ? json(ahead + 1) : json(nullptr)},
        {"outcome", outcome(job)},
    };
    if (job.status == JobStatus::Running) {
        doc["progress"] = {{"stage", job.progress.stage},
                           {"frames_done", number_or_null(job.progress.frames_done)},
                           {"frames_total", number_or_null(job.progress.frames_total)},
                           {"share", progress_share(job.progress)},
                           {"seconds_left", seconds_left(job, now_ms())}};
    }
    if (!summary) {
        // A folder's note puts all its names in order: not for every row of a list.
        doc["frame_interval_ms"] = job.frame_interval_ms ? json(*job.frame_interval_ms) : json(nullptr);
        doc["frame_times_note"] = frame_times_note(job);
        // A list's rows are read without the configuration.
        doc["config_file"] = job.config ? json("/api/jobs/" + job.id + "/config") : json(nullptr);
        // Checked as a JSON object when the job was made.
        doc["config"] = job.config ? json::parse(*job.config, nullptr, false) : json(nullptr);
        if (doc["config"].is_discarded()) {
            doc["config"] = nullptr;
        }
    }
    if (job.status == JobStatus::Done) {
        doc["findings_count"] = number_or_null(job.findings);
        doc["result_file"] = "/api/jobs/" + job.id + "/result";
    }
    if (job.has_report) {
        doc["report"] = "/api/jobs/" + job.id + "/report";
    }
    doc["moving_flash"] = job.moving_flash;
    doc["photosensitivity"] = nullptr;
    if (job.photosensitivity) {
        // Asked for: the verdict's fields stay null until the analysis has given it.
        const std::optional<PhotosensitivityVerdict>& check = job.photosensitivity_verdict;
        const bool broadcast = job.photosensitivity_rule == "broadcast";
        doc["photosensitivity"] = {
            {"rule", job.photosensitivity_rule},
            // The most flashes (by WCAG) or transitions (broadcast) in one second that pass.
            {"limit", broadcast ? 6 : 3},
            {"verdict", check ? json(check->verdict) : json(nullptr)},
            {"general_max_per_second", check ? json(check->general_max_per_second) : json(nullptr)},
            {"red_max_per_second", check ? json(check->red_max_per_second) : json(nullptr)},
            {"windows", check ? json{{"warning", number_or_null(check->warning_windows)},
                                     {"extended", number_or_null(check->extended_windows)},
                                     {"failing", number_or_null(check->failing_windows)}}
                              : json(nullptr)},
            {"file", check ? json("/api/jobs/" + job.id + "/photosensitivity") : json(nullptr)},
        };
    }
    if (job.status == JobStatus::Failed) {
        doc["error"] = job.error;
    }
    if (summary && job.uploads.size() > summary_uploads) {
        doc["uploads"] = std::vector<std::string>(job.uploads.begin(), job.uploads.begin() + summary_uploads);
    }
    if (!summary && job.status == JobStatus::Done && job.result) {
        doc["result"] = json::parse(*job.result, nullptr, false);
    }
    return doc;
}

}  // namespace web
