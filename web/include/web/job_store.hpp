#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "web/job_record.hpp"

namespace web {

// A failure of the storage underneath (disk full, corrupt file, database out of reach).
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request that the job's present state does not allow: cancelling a job that has ended,
// deleting one that runs, running again one that has not ended or whose uploads are gone.
// The text says why, for the user.
class JobConflict : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct QueueCounts {
    std::size_t queued = 0;
    std::size_t running = 0;
};

// Which jobs a list shows: of one status or all, whose name or one of whose upload names
// holds `name` (ASCII letters in any case; empty: every job), that carry every label of
// `labels` (key and value alike) and, when given, whose configuration has `step_name`;
// newest first, `limit` of them from the `offset`-th on.
struct JobQuery {
    JobQuery() = default;
    JobQuery(std::optional<JobStatus> status_, std::string name_, std::size_t offset_, std::size_t limit_)
        : status(status_), name(std::move(name_)), offset(offset_), limit(limit_) {}

    std::optional<JobStatus> status;
    std::string name;
    std::size_t offset = 0;
    std::size_t limit = 50;
    std::vector<std::pair<std::string, std::string>> labels;
    std::optional<std::string> step_name;
};

// One page of a list, and how many jobs the whole list has.
struct JobPage {
    std::vector<JobRecord> jobs;
    std::size_t total = 0;
};

// What the overview groups: the jobs created from `since_ms` on (nothing: all), by their
// configuration's step name or, when `group_label` is given, by their value of that label,
// each group split by their value of `split_label` when that is given.
struct OverviewQuery {
    std::optional<int64_t> since_ms;
    std::optional<std::string> group_label;
    std::optional<std::string> split_label;
};

// A job the overview links to.
struct OverviewJob {
    std::string id;
    std::string name;
    int64_t created_ms = 0;
};

// One group of the overview. `group` is the step name ("" for jobs whose configuration names
// none) or the label's value; nothing for jobs without the label. `split` likewise.
struct OverviewGroup {
    std::optional<std::string> group;
    std::optional<std::string> split;
    int64_t jobs = 0;
    int64_t done = 0;
    int64_t failed = 0;
    int64_t with_findings = 0;             // done jobs with at least one finding
    int64_t photosensitivity_fails = 0;
    std::map<std::string, int64_t> findings_by_type;
    std::optional<OverviewJob> first_with_findings;   // by creation time
    std::optional<OverviewJob> latest_with_findings;
    std::map<int64_t, int64_t> with_findings_by_day;  // UTC day (ms / 86400000): jobs with findings
};

// What a worker learns when it renews the lease of the job it runs.
enum class LeaseState {
    Held,             // go on
    CancelRequested,  // go on holding it, but stop the analysis: the user cancelled the job
    Lost,             // the job is no longer this worker's (its lease ran out, or it was removed)
};

// Analyses that can run at once and that run now.
struct WorkerCounts {
    std::size_t workers = 0;
    std::size_t busy = 0;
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

    // The jobs a query asks for, without "result" and "config".
    virtual JobPage list(const JobQuery& query) = 0;

    // Number of queued jobs that will start before the queued job `id`.
    virtual std::size_t queued_ahead(const std::string& id) = 0;

    virtual QueueCounts counts() = 0;

    // Takes the oldest queued job: it becomes running, its attempts grow by one, its start
    // time is `now_ms` and it gets a new lease until `now_ms + lease_ms`. Nothing when the
    // queue is empty.
    virtual std::optional<JobRecord> claim_next(int64_t now_ms, int64_t lease_ms) = 0;

    // Extends the lease of a running job to `until_ms` and records how far its analysis
    // has got. Says whether the job was cancelled meanwhile, or is no longer held by this
    // lease (it ran out and the job went back to the queue or to another worker).
    virtual LeaseState renew(const std::string& id, const std::string& lease, int64_t until_ms,
                             const JobProgress& progress) = 0;

    // The uploads of a claimed job as files, in upload order: the store's own files, or
    // copies it writes below `dir` (an existing, empty directory). Nothing when an upload
    // is missing.
    virtual std::optional<std::vector<std::filesystem::path>> fetch_uploads(
        const JobRecord& job, const std::filesystem::path& dir) = 0;

    // Ends a running job held by `lease` as done, failed or cancelled at `now_ms`: outcome,
    // report, photosensitivity document and status together. The uploads stay for a run
    // again. False when the lease is not held any more; then nothing changes.
    virtual bool complete(const std::string& id, const std::string& lease, const JobOutcome& outcome,
                          int64_t now_ms) = 0;

    // Puts a running job held by `lease` back in the queue, keeping its place. An attempt
    // the service broke off itself (shutdown) is not counted: `count_attempt` false takes it
    // back. A job cancelled meanwhile ends as cancelled instead.
    virtual bool requeue(const std::string& id, const std::string& lease, bool count_attempt) = 0;

    // Every running job whose lease ended before `now_ms` was interrupted (its worker died,
    // stopped or lost the database). It is queued again while it has had fewer than
    // `max_attempts` attempts, else it fails with a reason; one that was cancelled ends as
    // cancelled.
    virtual Recovery recover(int max_attempts, int64_t now_ms) = 0;

    // Fails a queued job that can no longer run.
    virtual bool fail_queued(const std::string& id, const std::string& reason, int64_t now_ms) = 0;

    // Cancels a job: a queued one ends as cancelled at `now_ms` at once, a running one is
    // marked for its worker to stop (`renew` tells it). False when there is no such job.
    // Throws JobConflict for a job that has ended otherwise.
    virtual bool cancel(const std::string& id, int64_t now_ms) = 0;

    // Stores `job` (a new id, creation time and `rerun_of`, queued) as a new run of the
    // ended job `job.rerun_of`: its input kind, name, upload names and files,
    // configuration, and whether it runs the photosensitivity check. Nothing when that job
    // does not exist; JobConflict when it has not ended or its uploads are no longer kept.
    virtual std::optional<JobRecord> rerun(const JobRecord& job) = 0;

    // Removes a job that is not running, with its uploads, report and documents. False
    // when there is no such job; JobConflict while it runs.
    virtual bool remove(const std::string& id) = 0;

    // Removes ended jobs that finished before `cutoff_ms`, with their uploads and reports;
    // returns their ids.
    virtual std::vector<std::string> remove_finished_before(int64_t cutoff_ms) = 0;

    // A process that runs analyses says, now and then, that it is alive, with how many it
    // can run at once and how many it runs; `leave` when it stops.
    virtual void beat(const std::string& node, const WorkerCounts& counts, int64_t now_ms) = 0;
    virtual void leave(const std::string& node) = 0;
    // The workers of every process that said so since `since_ms`.
    virtual WorkerCounts workers(int64_t since_ms) = 0;

    // Every job id, in no particular order.
    virtual std::vector<std::string> ids() = 0;

    // Size of a job's report; nothing when it has none.
    virtual std::optional<uint64_t> report_size(const std::string& id) = 0;

    // The photosensitivity document of a done job the check ran for, as the analyzer wrote
    // it; nothing otherwise.
    virtual std::optional<std::string> photosensitivity_document(const std::string& id) = 0;

    // Up to `length` bytes of a job's report from `offset` (possibly fewer, never none
    // before its end); empty at the end or when there is no report.
    virtual std::string read_report(const std::string& id, uint64_t offset, std::size_t length) = 0;

    // The jobs of a query in groups, ordered by group and split (jobs without the label
    // last); computed by the database, not by reading the jobs.
    virtual std::vector<OverviewGroup> overview(const OverviewQuery& query) = 0;

    // Waits until a job may have been queued, by this or any other process that shares the
    // store, or `timeout` has passed. True when there was such news.
    virtual bool wait_for_news(std::chrono::milliseconds timeout) = 0;
};

}  // namespace web
