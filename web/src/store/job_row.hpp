#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "web/job_record.hpp"
#include "web/job_store.hpp"

namespace web {

// How both stores keep the fields of a job that are not plain numbers or texts.

// The status from its text; anything unknown reads as queued.
JobStatus status_from_text(const std::string& text);

// The cells of one selected job row, read by column number; each store reads its own kind.
class JobRowCells {
public:
    virtual ~JobRowCells() = default;
    virtual std::string text(int column) const = 0;
    virtual std::optional<std::string> optional_text(int column) const = 0;  // NULL: nothing
    virtual int64_t integer(int column) const = 0;
    virtual std::optional<int64_t> optional_integer(int column) const = 0;
    virtual bool flag(int column) const = 0;
};

// The job of a row whose columns are, in this order: id, status, input_kind, uploads, config,
// created_ms, started_ms, finished_ms, attempts, reason, error, result, whether it has a
// report, lease, lease_until_ms, name, findings, cancel_requested, progress_stage,
// frames_done, frames_total, rerun_of, photosensitivity, photosensitivity_verdict,
// photosensitivity_general_max, photosensitivity_red_max, step_name, frame_interval_ms,
// photosensitivity_rule, moving_flash, photosensitivity_warning_windows,
// photosensitivity_extended_windows, photosensitivity_failing_windows. Labels are read apart.
JobRecord job_from_row(const JobRowCells& row);

// Upload names as one JSON array text: names may hold any byte, including NUL, and the
// text holds them escaped.
std::string uploads_to_text(const std::vector<std::string>& uploads);
std::vector<std::string> uploads_from_text(const std::string& text);

// Replaces every byte that is not part of valid UTF-8 with U+FFFD: upload names are shown
// in JSON and in the page, and database text must be valid.
std::string valid_utf8(const std::string& text);

// The reason a job that ran out of attempts fails with.
std::string out_of_attempts_reason(int max_attempts);

// The reason a cancelled job ends with: one stopped while it ran, and one cancelled while
// it waited in the queue.
std::string cancelled_reason();
std::string cancelled_queued_reason();

// The status text a running job ends with.
const char* outcome_status(const JobOutcome& outcome);

// Why a job in its present state cannot be cancelled, run again or removed.
std::string cancel_conflict(JobStatus status);
std::string rerun_conflict();

// The queued job that runs `old` again: `fresh`'s id and times with `old`'s name, input,
// uploads, configuration and choice of checks.
JobRecord rerun_record(JobRecord fresh, const JobRecord& old);
std::string uploads_gone_conflict();
std::string remove_conflict();

// LIKE patterns (escape character backslash) that find `needle` anywhere in a plain text column,
// and anywhere within one of the names of an uploads column (a JSON array text as
// `uploads_to_text` writes it; the needle is escaped the same way, so it never matches
// across two names).
std::string like_pattern(const std::string& needle);
std::string uploads_like_pattern(const std::string& needle);

// The conditions a list adds for its labels and step name, on the table `jobs`: one
// EXISTS per label (its key and value the parameters `first`, `first` + 1, ...), then the step
// name's parameter when it is asked for. `dollar`: $N as PostgreSQL writes them, else ?N.
std::string label_conditions(const JobQuery& query, int first, bool dollar);

}  // namespace web
