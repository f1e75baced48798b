/*
 * Maps job statuses to and from their stored texts and tells ended statuses from the rest.
 * status_named tries each entry of all_statuses through status_text, so the two stay inverse as
 * long as that array lists every status.
 */
#include "web/job_record.hpp"

#include <array>

namespace web {

namespace {

constexpr std::array<JobStatus, 5> all_statuses = {JobStatus::Queued, JobStatus::Running, JobStatus::Done,
                                                   JobStatus::Failed, JobStatus::Cancelled};

}  // namespace

const char* status_text(JobStatus status) {
    switch (status) {
        case JobStatus::Queued:
            return "queued";
        case JobStatus::Running:
            return "running";
        case JobStatus::Done:
            return "done";
        case JobStatus::Failed:
            return "failed";
        case JobStatus::Cancelled:
            return "cancelled";
    }
    // Reached only for a value outside the five named cases, which then prints as queued.
    return "queued";
}

std::optional<JobStatus> status_named(const std::string& text) {
    for (const JobStatus status : all_statuses) {
        if (text == status_text(status)) {
            return status;
        }
    }
    return std::nullopt;
}

// Queued and Running are the only statuses that have not ended.
bool has_ended(JobStatus status) {
    return status == JobStatus::Done || status == JobStatus::Failed || status == JobStatus::Cancelled;
}

bool is_photosensitivity_rule(const std::string& text) { return text == "wcag" || text == "broadcast"; }

}  // namespace web
