#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "web/job_record.hpp"

namespace web {

// A failure of the storage underneath (disk full, corrupt file, database out of reach).
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct QueueCounts {
    std::size_t queued = 0;
    std::size_t running = 0;
};

// What `recover` did with running jobs whose worker stopped renewing its lease.
struct Recovery {
    std::vector<std::string> requeued;
    std::vector<std::string> failed;
};

// Persistent jobs with their files (uploads and report). The queue is the job table
// itself: queued jobs run oldest first. A worker holds a job it runs by a lease, which it
// renews while the analysis runs; a job whose lease ran out goes back to the queue.
// Every member is safe to call from several threads at once; each call is atomic, except
// that `wait_for_news` is for one thread at a time.
class JobStore {
public:
    virtual ~JobStore() = default;

    // Stores a new job as given (normally queued) together with its uploads, the files
    // `uploads` in upload order. The store moves or copies them into its own keeping; the
    // caller removes whatever is left of them. Throws StoreError for a duplicate id.
    virtual void add(const JobRecord& job, const std::vector<std::filesystem::path>& uploads) = 0;

    virtual std::optional<JobRecord> find(const std::string& id) = 0;

    // The newest `limit` jobs, newest first, without "result" and "config".
    virtual std::vector<JobRecord> recent(std::size_t limit) = 0;

    // Number of queued jobs that will start before the queued job `id`.
    virtual std::size_t queued_ahead(const std::string& id) = 0;

    virtual QueueCounts counts() = 0;

    // Takes the oldest queued job: it becomes running, its attempts grow by one, its start
    // time is `now_ms` and it gets a new lease until `now_ms + lease_ms`. Nothing when the
    // queue is empty.
    virtual std::optional<JobRecord> claim_next(int64_t now_ms, int64_t lease_ms) = 0;

    // Extends the lease of a running job to `until_ms`. False when the lease is not held
    // any more (it ran out and the job went back to the queue or to another worker).
    virtual bool renew(const std::string& id, const std::string& lease, int64_t until_ms) = 0;

    // The uploads of a claimed job as files, in upload order: the store's own files, or
    // copies it writes below `dir` (an existing, empty directory). Nothing when an upload
    // is missing.
    virtual std::optional<std::vector<std::filesystem::path>> fetch_uploads(
        const JobRecord& job, const std::filesystem::path& dir) = 0;

    // Ends a running job held by `lease` as done or failed at `now_ms`: outcome, report
    // and status together, and the job's uploads are removed. False when the lease is not
    // held any more; then nothing changes.
    virtual bool complete(const std::string& id, const std::string& lease, const JobOutcome& outcome,
                          int64_t now_ms) = 0;

    // Puts a running job held by `lease` back in the queue, keeping its place. An attempt
    // the service broke off itself (shutdown) is not counted: `count_attempt` false takes it
    // back.
    virtual bool requeue(const std::string& id, const std::string& lease, bool count_attempt) = 0;

    // Every running job whose lease ended before `now_ms` was interrupted (its worker died,
    // stopped or lost the database). It is queued again while it has had fewer than
    // `max_attempts` attempts, else it fails with a reason.
    virtual Recovery recover(int max_attempts, int64_t now_ms) = 0;

    // Fails a queued job that can no longer run.
    virtual bool fail_queued(const std::string& id, const std::string& reason, int64_t now_ms) = 0;

    // Removes done and failed jobs that finished before `cutoff_ms`, with their reports;
    // returns their ids.
    virtual std::vector<std::string> remove_finished_before(int64_t cutoff_ms) = 0;

    // Every job id, in no particular order.
    virtual std::vector<std::string> ids() = 0;

    // Size of a job's report; nothing when it has none.
    virtual std::optional<uint64_t> report_size(const std::string& id) = 0;

    // Up to `length` bytes of a job's report from `offset` (possibly fewer, never none
    // before its end); empty at the end or when there is no report.
    virtual std::string read_report(const std::string& id, uint64_t offset, std::size_t length) = 0;

    // Waits until a job may have been queued, by this or any other process that shares the
    // store, or `timeout` has passed. True when there was such news.
    virtual bool wait_for_news(std::chrono::milliseconds timeout) = 0;
};

}  // namespace web
