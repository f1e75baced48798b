/*
 * Gives each JobStatus its lowercase text, and "queued" for any value outside the four cases.
 */
#include "web/job_record.hpp"

namespace web {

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
    }
    return "queued";
}

}  // namespace web
