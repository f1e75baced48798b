#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "web/job_record.hpp"

namespace web {

// A failure of the storage underneath (disk full, corrupt file, lost connection).
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct QueueCounts {
    std::size_t queued = 0;
    std::size_t running = 0;
};

// What `recover` did with the jobs that were running when the service last stopped.
struct Recovery {
    std::vector<std::string> requeued;
    std::vector<std::string> failed;
};

// Persistent job table. The queue is the table itself: queued jobs run oldest first.
// Every member is safe to call from several threads at once; each call is atomic.
class JobStore {
public:
    virtual ~JobStore() = default;

    // Stores a new job as given (normally queued). Throws StoreError for a duplicate id.
    virtual void add(const JobRecord& job) = 0;

    virtual std::optional<JobRecord> find(const std::string& id) = 0;

    // The newest `limit` jobs, newest first, without "result" and "config".
    virtual std::vector<JobRecord> recent(std::size_t limit) = 0;

    // Number of queued jobs that will start before the queued job `id`.
    virtual std::size_t queued_ahead(const std::string& id) = 0;

    virtual QueueCounts counts() = 0;

    // Takes the oldest queued job: it becomes running, its attempts grow by one and its
    // start time is `now_ms`. Nothing when the queue is empty.
    virtual std::optional<JobRecord> claim_next(int64_t now_ms) = 0;

    // Ends a running job as done or failed at `now_ms`. False when `id` is not running.
    virtual bool complete(const std::string& id, const JobOutcome& outcome, int64_t now_ms) = 0;

    // Puts a running job back in the queue, keeping its place. An attempt the service broke
    // off itself (shutdown) is not counted: `count_attempt` false takes it back.
    virtual bool requeue(const std::string& id, bool count_attempt) = 0;

    // After a restart: every job still marked running was interrupted. It is queued again
    // while it has had fewer than `max_attempts` attempts, else it fails with a reason.
    virtual Recovery recover(int max_attempts, int64_t now_ms) = 0;

    // Fails a queued job that can no longer run (its uploads are gone).
    virtual bool fail_queued(const std::string& id, const std::string& reason, int64_t now_ms) = 0;

    // Removes done and failed jobs that finished before `cutoff_ms`; returns their ids.
    virtual std::vector<std::string> remove_finished_before(int64_t cutoff_ms) = 0;

    // Every job id, in no particular order.
    virtual std::vector<std::string> ids() = 0;
};

}  // namespace web
