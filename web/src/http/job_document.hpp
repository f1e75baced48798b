#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "web/job_record.hpp"

namespace web {

// The job as GET /api/jobs/<id> answers it: "job_id", "status", "stage", "name",
// "input_kind", "uploads", "upload_count", "created"/"started"/"finished" (UTC, ISO 8601,
// null until then), "duration_ms" (from start to finish, null until both are known),
// "attempts", "progress" (a running job's {"stage", "frames_done", "frames_total", "share",
// "seconds_left"}, else null), "queue_position" (a queued job's place from 1, else null),
// "outcome" (an ended job's one line: "done: 2 findings, photosensitivity fail", "failed:
// <why>", "cancelled before it started"; else null), "config" and "config_file" (the job's
// configuration and its URL, null without one; not in a summary), "frame_interval_ms" and
// "frame_times_note" (a sequence's or folder's interval, or a note on what times its frames
// get from their names; not in a summary), "cancel_requested", "rerun_of" (null unless a
// run again), "findings_count" (done),
// "page" (the job's page), "report" and "result_file" (their URLs, when there are any),
// "moving_flash" (whether the analysis also looks for flashes in moving content),
// "photosensitivity" (null unless the check was asked for, else {"rule" ("wcag" or
// "broadcast"), "limit" (3 or 6 a second), and "verdict", "general_max_per_second",
// "red_max_per_second", "windows" ({"warning", "extended", "failing"}: counts, null where the
// rule has no such band) and "file", null until a done job has them}),
// and "result" (done) or "error" (failed). `ahead` is the number of queued jobs before a queued
// one. A `summary` (for lists) has no "result" and at most the first 10 upload names.
nlohmann::json job_document(const JobRecord& job, std::size_t ahead, bool summary = false);

// The short human text of a job's state: "queued, 2 ahead", "analyzing: detecting flashes",
// "cancelling", "finished", "cancelled on request" (while it ran), "cancelled before it
// started", or the reason a job failed.
std::string job_stage(const JobRecord& job, std::size_t ahead);

// "2024-05-01T12:00:00.123Z"
std::string utc_time_text(int64_t ms_since_epoch);

}  // namespace web
