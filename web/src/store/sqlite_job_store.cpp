#include "web/sqlite_job_store.hpp"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "common/wall_clock.hpp"
#include "store/data_dir.hpp"
#include "store/job_id.hpp"
#include "store/job_row.hpp"
#include "store/overview_sql.hpp"
#include "store/sqlite_handle.hpp"

namespace web {

namespace fs = std::filesystem;

namespace {

// Version 1 of the job table. `seq` orders the queue; ids are the public names.
constexpr const char* schema_v1 = R"sql(
CREATE TABLE IF NOT EXISTS jobs (
    seq          INTEGER PRIMARY KEY AUTOINCREMENT,
    id           TEXT    NOT NULL UNIQUE,
    status       TEXT    NOT NULL CHECK (status IN ('queued', 'running', 'done', 'failed')),
    input_kind   TEXT    NOT NULL,
    uploads      TEXT    NOT NULL,
    config       TEXT,
    created_ms   INTEGER NOT NULL,
    started_ms   INTEGER,
    finished_ms  INTEGER,
    attempts     INTEGER NOT NULL DEFAULT 0,
    reason       TEXT    NOT NULL DEFAULT '',
    error        TEXT    NOT NULL DEFAULT '',
    result       TEXT,
    has_report   INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS jobs_by_status ON jobs (status, seq);
CREATE INDEX IF NOT EXISTS jobs_by_finish ON jobs (finished_ms) WHERE finished_ms IS NOT NULL;
PRAGMA user_version = 1;
)sql";

// Version 2: running jobs are held by leases.
constexpr const char* schema_v2 = R"sql(
ALTER TABLE jobs ADD COLUMN lease TEXT;
ALTER TABLE jobs ADD COLUMN lease_until_ms INTEGER;
PRAGMA user_version = 2;
)sql";

// Version 3: cancelled jobs, progress, findings counts, names and runs again. A CHECK
// constraint cannot be altered in SQLite, so the table is made anew.
constexpr const char* schema_v3 = R"sql(
CREATE TABLE jobs_v3 (
    seq              INTEGER PRIMARY KEY AUTOINCREMENT,
    id               TEXT    NOT NULL UNIQUE,
    status           TEXT    NOT NULL
                     CHECK (status IN ('queued', 'running', 'done', 'failed', 'cancelled')),
    name             TEXT    NOT NULL DEFAULT '',
    input_kind       TEXT    NOT NULL,
    uploads          TEXT    NOT NULL,
    config           TEXT,
    created_ms       INTEGER NOT NULL,
    started_ms       INTEGER,
    finished_ms      INTEGER,
    attempts         INTEGER NOT NULL DEFAULT 0,
    reason           TEXT    NOT NULL DEFAULT '',
    error            TEXT    NOT NULL DEFAULT '',
    result           TEXT,
    findings         INTEGER,
    has_report       INTEGER NOT NULL DEFAULT 0,
    cancel_requested INTEGER NOT NULL DEFAULT 0,
    progress_stage   TEXT    NOT NULL DEFAULT '',
    frames_done      INTEGER,
    frames_total     INTEGER,
    rerun_of         TEXT    NOT NULL DEFAULT '',
    lease            TEXT,
    lease_until_ms   INTEGER
);
INSERT INTO jobs_v3 (seq, id, status, name, input_kind, uploads, config, created_ms, started_ms,
                     finished_ms, attempts, reason, error, result, findings, has_report, lease,
                     lease_until_ms)
    SELECT seq, id, status, COALESCE(json_extract(uploads, '$[0]'), ''), input_kind, uploads, config,
           created_ms, started_ms, finished_ms, attempts, reason, error, result,
           CASE WHEN json_valid(result) THEN json_array_length(result, '$.findings') END,
           has_report, lease, lease_until_ms
    FROM jobs;
DROP TABLE jobs;
ALTER TABLE jobs_v3 RENAME TO jobs;
CREATE INDEX jobs_by_status ON jobs (status, seq);
CREATE INDEX jobs_by_finish ON jobs (finished_ms) WHERE finished_ms IS NOT NULL;
PRAGMA user_version = 3;
)sql";

// Version 4: jobs that run the photosensitivity check, its verdict and its document.
constexpr const char* schema_v4 = R"sql(
ALTER TABLE jobs ADD COLUMN photosensitivity INTEGER NOT NULL DEFAULT 0;
ALTER TABLE jobs ADD COLUMN photosensitivity_verdict TEXT;
ALTER TABLE jobs ADD COLUMN photosensitivity_general_max INTEGER;
ALTER TABLE jobs ADD COLUMN photosensitivity_red_max INTEGER;
ALTER TABLE jobs ADD COLUMN photosensitivity_document TEXT;
PRAGMA user_version = 4;
)sql";

// Version 5: labels, the configuration's step name and the findings of each type, in
// tables the list filters and the overview groups by. Their rows go with their job.
constexpr const char* schema_v5 = R"sql(
ALTER TABLE jobs ADD COLUMN step_name TEXT NOT NULL DEFAULT '';
UPDATE jobs SET step_name = json_extract(config, '$.step_name')
    WHERE json_valid(config) AND json_type(config, '$.step_name') = 'text';
CREATE TABLE job_labels (
    job_id TEXT NOT NULL,
    key    TEXT NOT NULL,
    value  TEXT NOT NULL,
    PRIMARY KEY (job_id, key)
) WITHOUT ROWID;
CREATE INDEX job_labels_by_value ON job_labels (key, value);
CREATE TABLE job_findings (
    job_id     TEXT    NOT NULL,
    flash_type TEXT    NOT NULL,
    count      INTEGER NOT NULL,
    PRIMARY KEY (job_id, flash_type)
) WITHOUT ROWID;
INSERT INTO job_findings (job_id, flash_type, count)
    SELECT jobs.id, json_extract(f.value, '$.flash_type'), count(*)
    FROM jobs, json_each(CASE WHEN json_valid(jobs.result) THEN jobs.result ELSE '{}' END, '$.findings') AS f
    WHERE jobs.status = 'done' AND json_type(f.value, '$.flash_type') = 'text'
    GROUP BY 1, 2;
-- Covers what the overview reads of a job, so that it scans this index and not the rows.
CREATE INDEX jobs_for_overview ON jobs (created_ms, step_name, status, findings, photosensitivity_verdict, id);
CREATE TRIGGER jobs_rows_go_with_the_job AFTER DELETE ON jobs BEGIN
    DELETE FROM job_labels WHERE job_id = old.id;
    DELETE FROM job_findings WHERE job_id = old.id;
END;
PRAGMA user_version = 5;
)sql";

// Version 6: a sequence's or folder's frame interval.
constexpr const char* schema_v6 = R"sql(
ALTER TABLE jobs ADD COLUMN frame_interval_ms INTEGER;
PRAGMA user_version = 6;
)sql";

// Version 7: the photosensitivity check's rule and its bands' windows, and the search for
// flashes in moving content. Older jobs ran by WCAG, without that search.
constexpr const char* schema_v7 = R"sql(
ALTER TABLE jobs ADD COLUMN photosensitivity_rule TEXT NOT NULL DEFAULT 'wcag';
ALTER TABLE jobs ADD COLUMN moving_flash INTEGER NOT NULL DEFAULT 0;
ALTER TABLE jobs ADD COLUMN photosensitivity_warning_windows INTEGER;
ALTER TABLE jobs ADD COLUMN photosensitivity_extended_windows INTEGER;
ALTER TABLE jobs ADD COLUMN photosensitivity_failing_windows INTEGER;
PRAGMA user_version = 7;
)sql";

// Highest version migrate() knows; a database with a larger user_version is refused. Each
// schema_vN ends by setting user_version to N. A new step therefore needs its own constant, a
// raise of this value and a branch in migrate().
constexpr int schema_version = 7;

// In the order job_from_row reads them.
constexpr const char* columns =
    "id, status, input_kind, uploads, config, created_ms, started_ms, finished_ms, attempts, "
    "reason, error, result, has_report, lease, lease_until_ms, name, findings, cancel_requested, "
    "progress_stage, frames_done, frames_total, rerun_of, photosensitivity, photosensitivity_verdict, "
    "photosensitivity_general_max, photosensitivity_red_max, step_name, frame_interval_ms, photosensitivity_rule, moving_flash, photosensitivity_warning_windows, "
    "photosensitivity_extended_windows, photosensitivity_failing_windows";

// The same for lists: no configuration, result or lease.
constexpr const char* list_columns =
    "id, status, input_kind, uploads, NULL, created_ms, started_ms, finished_ms, attempts, "
    "reason, error, NULL, has_report, NULL, NULL, name, findings, cancel_requested, "
    "progress_stage, frames_done, frames_total, rerun_of, photosensitivity, photosensitivity_verdict, "
    "photosensitivity_general_max, photosensitivity_red_max, step_name, frame_interval_ms, photosensitivity_rule, moving_flash, photosensitivity_warning_windows, "
    "photosensitivity_extended_windows, photosensitivity_failing_windows";

// Matches the parameters ?2 (status or NULL), ?3 (name pattern) and ?4 (uploads pattern).
constexpr const char* list_filter =
    " FROM jobs WHERE (?2 IS NULL OR status = ?2) AND (?3 = '%%' OR name LIKE ?3 ESCAPE '\\' "
    "OR uploads LIKE ?4 ESCAPE '\\')";

// SQLite keeps flags as 0 and 1.
class SqliteRowCells final : public JobRowCells {
public:
    // Adapts the statement's current row to job_from_row's reader. It holds a reference, so it is
    // only valid until the statement steps again or is destroyed.
    explicit SqliteRowCells(const SqliteStatement& row) : row_(row) {}
    std::string text(int column) const override { return row_.text(column); }
    std::optional<std::string> optional_text(int column) const override { return row_.optional_text(column); }
    int64_t integer(int column) const override { return row_.integer(column); }
    std::optional<int64_t> optional_integer(int column) const override { return row_.optional_integer(column); }
    // Flags are stored as integers, and any nonzero value counts as true.
    bool flag(int column) const override { return row_.integer(column) != 0; }

private:
    const SqliteStatement& row_;
};

// job_from_row reads by position, so the SELECT must list either columns or list_columns, in that
// order.
JobRecord record_from(const SqliteStatement& row) { return job_from_row(SqliteRowCells(row)); }

// The embedded store: one SQLite database and the jobs' files below the data directory.
// Only one process uses a data directory (the service locks it), so every lease found
// when the store opens belongs to a process that is gone.
class SqliteJobStore final : public JobStore {
public:
    // dirs_ is declared before db_, so it is constructed first and can name the database file that
    // db_ opens.
    explicit SqliteJobStore(const fs::path& dir) : dirs_(dir), db_(dirs_.database().string()) {
        // Write-ahead log, synced at every commit: an acknowledged job survives a crash.
        db_.exec("PRAGMA journal_mode = WAL");
        db_.exec("PRAGMA synchronous = FULL");
        // The overview reads much of the database: mapped pages and sorts in memory spare
        // a system call per page.
        db_.exec("PRAGMA mmap_size = 268435456");
        db_.exec("PRAGMA temp_store = MEMORY");
        migrate();
        // Setting the expiry to 0 makes COALESCE(lease_until_ms, 0) < now true. The first
        // recover() then requeues or fails these jobs at once instead of waiting out leases from a
        // process that is gone.
        db_.exec("UPDATE jobs SET lease_until_ms = 0 WHERE status = 'running'");
        // Runs without mutex_, since no other thread can reach the store while it is being
        // constructed.
        tidy_files();
    }

    void add(const JobRecord& job, const std::vector<fs::path>& uploads) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked under mutex_, so no other add on this store can slip in between the check and
        // the insert.
        if (find_locked(job.id)) {
            throw StoreError("job database: a job with this id exists");
        }
        // Files first: a crash in between leaves a directory without a job, which goes at
        // the next start.
        fs::create_directories(dirs_.uploads_dir(job.id));
        try {
            for (std::size_t i = 0; i < uploads.size(); ++i) {
                // Each upload is moved and named by its index. fs::rename needs source and target
                // on one file system, otherwise it throws and the catch below cleans up.
                fs::rename(uploads[i], dirs_.upload_file(job.id, i));
            }
            insert(job);
        } catch (...) {
            std::error_code ec;
            fs::remove_all(dirs_.job_dir(job.id), ec);
            throw;
        }
        // Wakes any thread waiting in wait_for_news.
        news_locked();
    }

    std::optional<JobRecord> find(const std::string& id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return find_locked(id);
    }

    // Applies the same filter twice: once to count every match for page.total, then to fetch one
    // page, newest first by seq.
    JobPage list(const JobQuery& query) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto bind_filter = [&query](SqliteStatement& statement) {
            // Parameter numbers are shared by both statements: ?1 limit, ?2–?4 the filter, ?5
            // offset, then from ?6 each label's key and value, then the step name.
            // label_conditions is told to start at 6 so its placeholders match these binds.
            // Example: two labels take ?6–?9 and a step name takes ?10.
            statement.bind(2, query.status ? std::optional<std::string>(status_text(*query.status)) : std::nullopt)
                .bind(3, like_pattern(query.name))
                .bind(4, uploads_like_pattern(query.name));
            int n = 6;
            for (const auto& [key, value] : query.labels) {
                statement.bind(n, key).bind(n + 1, value);
                n += 2;
            }
            if (query.step_name) {
                statement.bind(n, *query.step_name);
            }
        };
        const std::string filter = std::string(list_filter) + label_conditions(query, 6, /*dollar=*/false);
        JobPage page;
        {
            // The count statement contains no ?1 or ?5, so only the filter is bound to it.
            const std::string sql = "SELECT count(*)" + filter;
            SqliteStatement count(db_, sql.c_str());
            bind_filter(count);
            if (count.step()) {
                page.total = static_cast<std::size_t>(count.integer(0));
            }
        }
        const std::string sql =
            std::string("SELECT ") + list_columns + filter + " ORDER BY seq DESC LIMIT ?1 OFFSET ?5";
        SqliteStatement select(db_, sql.c_str());
        select.bind(1, static_cast<int64_t>(query.limit));
        bind_filter(select);
        select.bind(5, static_cast<int64_t>(query.offset));
        while (select.step()) {
            page.jobs.push_back(record_from(select));
        }
        // Labels are fetched after the page is read, one query per job on the page.
        for (JobRecord& job : page.jobs) {
            job.labels = labels_locked(job.id);
        }
        return page;
    }

    // An unknown id makes the subquery NULL, and seq < NULL matches no row, so the result is 0.
    std::size_t queued_ahead(const std::string& id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteStatement count(db_,
                              "SELECT COUNT(*) FROM jobs WHERE status = 'queued' AND seq < "
                              "(SELECT seq FROM jobs WHERE id = ?1)");
        count.bind(1, id);
        return count.step() ? static_cast<std::size_t>(count.integer(0)) : 0;
    }

    QueueCounts counts() override {
        std::lock_guard<std::mutex> lock(mutex_);
        // SUM over the boolean comparisons counts each status. COALESCE turns SUM's NULL over zero
        // rows into 0.
        SqliteStatement count(db_,
                              "SELECT COALESCE(SUM(status = 'queued'), 0), "
                              "COALESCE(SUM(status = 'running'), 0) FROM jobs "
                              "WHERE status IN ('queued', 'running')");
        QueueCounts counts;
        if (count.step()) {
            counts.queued = static_cast<std::size_t>(count.integer(0));
            counts.running = static_cast<std::size_t>(count.integer(1));
        }
        return counts;
    }

    // The select and the update share one IMMEDIATE transaction, so no other writer can claim the
    // same row in between. An early return destroys the transaction uncommitted, which rolls back
    // a transaction that wrote nothing.
    std::optional<JobRecord> claim_next(int64_t now_ms, int64_t lease_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteTransaction transaction(db_);
        std::string id;
        {
            SqliteStatement oldest(db_,
                                   "SELECT id FROM jobs WHERE status = 'queued' ORDER BY seq LIMIT 1");
            if (!oldest.step()) {
                return std::nullopt;
            }
            id = oldest.text(0);
        }
        SqliteStatement start(db_,
                              "UPDATE jobs SET status = 'running', attempts = attempts + 1, "
                              "started_ms = ?2, lease = ?3, lease_until_ms = ?4 WHERE id = ?1");
        // The lease is a fresh id from make_job_id. attempts rises here on every claim, and the
        // returned record carries the lease the worker must present later.
        start.bind(1, id).bind(2, now_ms).bind(3, make_job_id()).bind(4, now_ms + lease_ms).run();
        // Read inside the transaction, so the record already shows status running and its new
        // lease.
        std::optional<JobRecord> job = find_locked(id);
        transaction.commit();
        return job;
    }

    // The extension and progress write land only if the id, the lease and status running all
    // match. RETURNING hands back cancel_requested from that same row. No row means the lease is
    // gone, for example because recover or requeue already released the job.
    LeaseState renew(const std::string& id, const std::string& lease, int64_t until_ms,
                     const JobProgress& progress) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteStatement extend(db_,
                               "UPDATE jobs SET lease_until_ms = ?3, progress_stage = ?4, frames_done = ?5, "
                               "frames_total = ?6 WHERE id = ?1 AND lease = ?2 AND status = 'running' "
                               "RETURNING cancel_requested");
        extend.bind(1, id)
            .bind(2, lease)
            .bind(3, until_ms)
            .bind(4, progress.stage)
            .bind(5, progress.frames_done)
            .bind(6, progress.frames_total);
        if (!extend.step()) {
            return LeaseState::Lost;
        }
        const bool cancelled = extend.integer(0) != 0;
        // Runs the statement to its end before it is finalized.
        while (extend.step()) {
        }
        // A cancel() on a running job sets cancel_requested, so the next renew reports
        // CancelRequested.
        return cancelled ? LeaseState::CancelRequested : LeaseState::Held;
    }

    // Touches no database state, so it takes no lock. It returns nullopt unless uploads_complete
    // confirms every indexed upload file is present.
    std::optional<std::vector<fs::path>> fetch_uploads(const JobRecord& job, const fs::path&) override {
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < job.uploads.size(); ++i) {
            files.push_back(dirs_.upload_file(job.id, i));
        }
        if (!dirs_.uploads_complete(job.id, files.size())) {
            return std::nullopt;
        }
        return files;
    }

    bool complete(const std::string& id, const std::string& lease, const JobOutcome& outcome,
                  int64_t now_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // mutex_ is held from here to the commit, so the lease cannot change between this check
        // and the UPDATE. The UPDATE still repeats the condition, and changes() decides the
        // result.
        if (!holds(id, lease)) {
            return false;
        }
        // The report is in place before the row says so; the worker's copy is taken over.
        bool has_report = false;
        if (outcome.report) {
            fs::rename(*outcome.report, dirs_.report_file(id));
            has_report = true;
        }
        const std::optional<PhotosensitivityVerdict>& check = outcome.photosensitivity_verdict;
        // The transaction begins only after the report file has been moved into the job directory.
        SqliteTransaction transaction(db_);
        SqliteStatement end(db_,
                            "UPDATE jobs SET status = ?3, finished_ms = ?4, reason = ?5, error = ?6, "
                            "result = ?7, has_report = ?8, findings = ?9, photosensitivity_verdict = ?10, "
                            "photosensitivity_general_max = ?11, photosensitivity_red_max = ?12, "
                            "photosensitivity_document = ?13, photosensitivity_warning_windows = ?14, "
                            "photosensitivity_extended_windows = ?15, photosensitivity_failing_windows = ?16, "
                            "lease = NULL, lease_until_ms = NULL "
                            "WHERE id = ?1 AND lease = ?2 AND status = 'running'");
        // When there is no verdict, all six verdict columns bind NULL. The lease and its expiry
        // are cleared so no renew can match this job again.
        end.bind(1, id)
            .bind(2, lease)
            .bind(3, std::string(outcome_status(outcome)))
            .bind(4, now_ms)
            .bind(5, outcome.reason)
            .bind(6, outcome.error)
            .bind(7, outcome.result)
            .bind(8, static_cast<int64_t>(has_report ? 1 : 0))
            .bind(9, outcome.findings)
            .bind(10, check ? std::optional<std::string>(check->verdict) : std::nullopt)
            .bind(11, check ? std::optional<int64_t>(check->general_max_per_second) : std::nullopt)
            .bind(12, check ? std::optional<int64_t>(check->red_max_per_second) : std::nullopt)
            .bind(13, outcome.photosensitivity_document)
            .bind(14, check ? check->warning_windows : std::nullopt)
            .bind(15, check ? check->extended_windows : std::nullopt)
            .bind(16, check ? check->failing_windows : std::nullopt);
        end.run();
        const bool ended = end.changes() == 1;
        // Per-type findings rows are written only for a done outcome whose row actually changed.
        // OR REPLACE overwrites a row with the same primary key (job_id, flash_type).
        if (ended && outcome.done) {
            for (const auto& [type, count] : findings_by_type(outcome.result)) {
                SqliteStatement add(db_, "INSERT OR REPLACE INTO job_findings (job_id, flash_type, count) VALUES (?1, ?2, ?3)");
                add.bind(1, id).bind(2, type).bind(3, count).run();
            }
        }
        transaction.commit();
        // Working directories are removed only after the commit, so the row is final before the
        // files go.
        dirs_.remove_work_dirs(id);
        return ended;
    }

    // Returns a running job to the queue, or ends it as cancelled if cancel_requested was set
    // meanwhile. Either way it clears the lease and the progress. A CASE without ELSE gives NULL,
    // so a requeued job loses started_ms and finished_ms, while a cancelled one keeps its start
    // and gets an end time.
    bool requeue(const std::string& id, const std::string& lease, bool count_attempt) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteStatement back(db_,
                             "UPDATE jobs SET status = CASE WHEN cancel_requested THEN 'cancelled' ELSE 'queued' END, "
                             "started_ms = CASE WHEN cancel_requested THEN started_ms END, "
                             "finished_ms = CASE WHEN cancel_requested THEN ?4 END, "
                             "reason = CASE WHEN cancel_requested THEN ?5 ELSE reason END, "
                             "lease = NULL, lease_until_ms = NULL, attempts = MAX(attempts - ?3, 0), "
                             "progress_stage = '', frames_done = NULL, frames_total = NULL "
                             "WHERE id = ?1 AND lease = ?2 AND status = 'running'");
        back.bind(1, id)
            .bind(2, lease)
            .bind(3, static_cast<int64_t>(count_attempt ? 0 : 1))
            .bind(4, now_ms())
            .bind(5, cancelled_reason());
        back.run();
        const bool done = back.changes() == 1;
        if (done) {
            // Raised for any change, including a job that ended cancelled instead of going back to
            // the queue.
            news_locked();
        }
        return done;
    }

    // Handles running jobs whose lease expired (a missing expiry counts as expired), all in one
    // transaction. Those with a cancel request become cancelled first, so the SELECT below no
    // longer sees them. The rest are requeued while attempts < max_attempts and failed otherwise.
    // Example with max 3: attempts 2 is requeued and attempts 3 is failed. Cancelled jobs are not
    // reported in Recovery.
    Recovery recover(int max_attempts, int64_t now_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteTransaction transaction(db_);
        Recovery recovery;
        {
            SqliteStatement cancelled(db_,
                                      "UPDATE jobs SET status = 'cancelled', finished_ms = ?1, reason = ?2, "
                                      "lease = NULL, lease_until_ms = NULL WHERE status = 'running' "
                                      "AND cancel_requested AND COALESCE(lease_until_ms, 0) < ?1");
            cancelled.bind(1, now_ms).bind(2, cancelled_reason()).run();
        }
        {
            SqliteStatement running(db_,
                                    "SELECT id, attempts FROM jobs WHERE status = 'running' "
                                    "AND COALESCE(lease_until_ms, 0) < ?1 ORDER BY seq");
            running.bind(1, now_ms);
            // The ids are collected and the statement is finalized before any UPDATE runs, so no
            // write changes rows this SELECT is still stepping over.
            while (running.step()) {
                (running.integer(1) < max_attempts ? recovery.requeued : recovery.failed)
                    .push_back(running.text(0));
            }
        }
        for (const std::string& id : recovery.requeued) {
            // Unlike requeue(), attempts is left as claim_next set it, so each expired lease
            // counts toward max_attempts.
            SqliteStatement back(db_,
                                 "UPDATE jobs SET status = 'queued', started_ms = NULL, lease = NULL, "
                                 "lease_until_ms = NULL, progress_stage = '', frames_done = NULL, "
                                 "frames_total = NULL WHERE id = ?1");
            back.bind(1, id).run();
        }
        for (const std::string& id : recovery.failed) {
            SqliteStatement give_up(db_,
                                    "UPDATE jobs SET status = 'failed', finished_ms = ?2, reason = ?3, "
                                    "error = ?3, lease = NULL, lease_until_ms = NULL WHERE id = ?1");
            // The same text is stored as both reason and error.
            give_up.bind(1, id).bind(2, now_ms).bind(3, out_of_attempts_reason(max_attempts)).run();
        }
        transaction.commit();
        if (!recovery.requeued.empty()) {
            news_locked();
        }
        return recovery;
    }

    bool fail_queued(const std::string& id, const std::string& reason, int64_t now_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Changes only a job that is still queued. Returns false for a running, ended or unknown
        // job.
        return fail_queued_locked(id, reason, now_ms);
    }

    // Returns false for an unknown id and throws JobConflict for done or failed jobs. A queued job
    // is cancelled at once. A running job only gets cancel_requested, which the worker sees
    // through renew and which requeue or recover then turn into cancelled. An already cancelled
    // job is left unchanged and still returns true.
    bool cancel(const std::string& id, int64_t now_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteTransaction transaction(db_);
        const std::optional<JobRecord> job = find_locked(id);
        if (!job) {
            return false;
        }
        if (job->status == JobStatus::Done || job->status == JobStatus::Failed) {
            throw JobConflict(cancel_conflict(job->status));
        }
        // Every CASE sees the row's old status, because SET expressions read the row as it was
        // before the update. Changing status therefore does not alter what the finished_ms and
        // reason branches test.
        SqliteStatement stop(db_,
                             "UPDATE jobs SET status = CASE status WHEN 'queued' THEN 'cancelled' ELSE status END, "
                             "finished_ms = CASE status WHEN 'queued' THEN ?2 ELSE finished_ms END, "
                             "reason = CASE status WHEN 'queued' THEN ?3 ELSE reason END, "
                             "cancel_requested = CASE status WHEN 'running' THEN 1 ELSE cancel_requested END "
                             "WHERE id = ?1");
        stop.bind(1, id).bind(2, now_ms).bind(3, cancelled_queued_reason()).run();
        transaction.commit();
        return true;
    }

    // Builds a new job with rerun_record from the ended job named by rerun_of and gives it the
    // same upload files. Returns nullopt if that job is unknown. Throws JobConflict if it has not
    // ended or its uploads are incomplete.
    std::optional<JobRecord> rerun(const JobRecord& job) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::optional<JobRecord> old = find_locked(job.rerun_of);
        if (!old) {
            return std::nullopt;
        }
        if (!has_ended(old->status)) {
            throw JobConflict(rerun_conflict());
        }
        if (!dirs_.uploads_complete(old->id, old->uploads.size())) {
            throw JobConflict(uploads_gone_conflict());
        }
        const JobRecord fresh = rerun_record(job, *old);
        // The same bytes: a hard link costs no space; a copy where links cannot be made.
        fs::create_directories(dirs_.uploads_dir(fresh.id));
        try {
            for (std::size_t i = 0; i < old->uploads.size(); ++i) {
                std::error_code ec;
                // The error_code overload keeps a failed link from throwing, so the copy can be
                // tried instead. A failed copy does throw, and the catch below removes the new
                // job's directory.
                fs::create_hard_link(dirs_.upload_file(old->id, i), dirs_.upload_file(fresh.id, i), ec);
                if (ec) {
                    fs::copy_file(dirs_.upload_file(old->id, i), dirs_.upload_file(fresh.id, i));
                }
            }
            insert(fresh);
        } catch (...) {
            std::error_code ec;
            fs::remove_all(dirs_.job_dir(fresh.id), ec);
            throw;
        }
        news_locked();
        // Read back under the same lock so the caller gets the stored record with its labels.
        return find_locked(fresh.id);
    }

    bool remove(const std::string& id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::optional<JobRecord> job = find_locked(id);
        if (!job) {
            return false;
        }
        // A running job cannot be removed. The DELETE repeats the status test, and the trigger
        // created in schema_v5 removes the job's label and findings rows.
        if (job->status == JobStatus::Running) {
            throw JobConflict(remove_conflict());
        }
        SqliteStatement remove(db_, "DELETE FROM jobs WHERE id = ?1 AND status <> 'running'");
        remove.bind(1, id).run();
        std::error_code ec;
        // Files are removed after the row, and file errors are ignored, so the result depends only
        // on whether the job existed.
        fs::remove_all(dirs_.job_dir(id), ec);
        return true;
    }

    // Heartbeats use their own mutex, so they never wait on database work. Each beat replaces the
    // node's previous counts and time.
    void beat(const std::string& node, const WorkerCounts& counts, int64_t now_ms) override {
        std::lock_guard<std::mutex> lock(nodes_mutex_);
        nodes_[node] = {counts, now_ms};
    }

    void leave(const std::string& node) override {
        std::lock_guard<std::mutex> lock(nodes_mutex_);
        nodes_.erase(node);
    }

    // Sums only nodes whose last beat is at or after since_ms. Older entries stay in the map until
    // leave. Example: beats at 1000 and 5000 with since 3000 count only the second.
    WorkerCounts workers(int64_t since_ms) override {
        std::lock_guard<std::mutex> lock(nodes_mutex_);
        WorkerCounts total;
        for (const auto& [node, beat] : nodes_) {
            if (beat.second >= since_ms) {
                total.workers += beat.first.workers;
                total.busy += beat.first.busy;
            }
        }
        return total;
    }

    // The SELECT and the DELETE use the same condition inside one transaction, so the returned ids
    // are exactly the rows deleted. The cutoff is strict, and queued or running jobs never match.
    // Files are removed only after the commit.
    std::vector<std::string> remove_finished_before(int64_t cutoff_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteTransaction transaction(db_);
        std::vector<std::string> removed;
        {
            SqliteStatement old(db_,
                                "SELECT id FROM jobs WHERE status IN ('done', 'failed', 'cancelled') "
                                "AND finished_ms < ?1");
            old.bind(1, cutoff_ms);
            while (old.step()) {
                removed.push_back(old.text(0));
            }
        }
        SqliteStatement remove(db_,
                               "DELETE FROM jobs WHERE status IN ('done', 'failed', 'cancelled') AND finished_ms < ?1");
        remove.bind(1, cutoff_ms).run();
        transaction.commit();
        for (const std::string& id : removed) {
            std::error_code ec;
            fs::remove_all(dirs_.job_dir(id), ec);
        }
        return removed;
    }

    std::vector<std::string> ids() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids_locked();
    }

    // The lock covers only the flag query. The file size is read after mutex_ is released, and a
    // missing file also yields nullopt.
    std::optional<uint64_t> report_size(const std::string& id) override {
        {
            // Only the flag: the whole row would bring the result document along.
            std::lock_guard<std::mutex> lock(mutex_);
            SqliteStatement has(db_, "SELECT 1 FROM jobs WHERE id = ?1 AND has_report = 1");
            has.bind(1, id);
            if (!has.step()) {
                return std::nullopt;
            }
        }
        std::error_code ec;
        const auto size = fs::file_size(dirs_.report_file(id), ec);
        if (ec) {
            return std::nullopt;
        }
        return static_cast<uint64_t>(size);
    }

    std::optional<std::string> photosensitivity_document(const std::string& id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteStatement select(db_, "SELECT photosensitivity_document FROM jobs WHERE id = ?1");
        select.bind(1, id);
        // Yields nullopt both for an unknown job and for a job whose document is NULL.
        return select.step() ? select.optional_text(0) : std::nullopt;
    }

    // Reads the report file without mutex_. Returns an empty string if the file cannot be opened
    // or the seek fails. Near the end of the file it returns fewer bytes than asked, as gcount
    // reports: with 100 bytes, offset 90 and length 50 give 10 bytes.
    std::string read_report(const std::string& id, uint64_t offset, std::size_t length) override {
        std::ifstream file(dirs_.report_file(id), std::ios::binary);
        if (!file || !file.seekg(static_cast<std::streamoff>(offset))) {
            return {};
        }
        std::string bytes(length, '\0');
        file.read(bytes.data(), static_cast<std::streamsize>(length));
        bytes.resize(static_cast<std::size_t>(file.gcount()));
        return bytes;
    }

    std::vector<OverviewGroup> overview(const OverviewQuery& query) override {
        // The SQL is built before taking the lock. ?1 is since_ms and the text parameters follow
        // from ?2 in order.
        const OverviewSql sql = overview_sql(query, ParamStyle::Sqlite);
        OverviewRows rows;
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteStatement select(db_, sql.statement.c_str());
        select.bind(1, sql.since_ms);
        for (std::size_t i = 0; i < sql.texts.size(); ++i) {
            select.bind(static_cast<int>(i) + 2, sql.texts[i]);
        }
        while (select.step()) {
            rows.add(SqliteRowCells(select));
        }
        return rows.groups();
    }

    // Snapshots the counter, then waits until it changes or the timeout passes. Returns true only
    // if news arrived. News raised before the snapshot is not noticed. The predicate guards
    // against spurious wake-ups.
    bool wait_for_news(std::chrono::milliseconds timeout) override {
        std::unique_lock<std::mutex> lock(news_mutex_);
        const uint64_t seen = news_;
        return news_changed_.wait_for(lock, timeout, [&] { return news_ != seen; });
    }

private:
    // All steps run in one IMMEDIATE transaction, so a failure part-way rolls back every schema
    // change and the version with them. Each step runs only for versions below its own: a fresh
    // database reads 0 and runs all seven, while a version 5 database runs steps 6 and 7.
    void migrate() {
        SqliteTransaction transaction(db_);
        int64_t version = 0;
        {
            SqliteStatement read(db_, "PRAGMA user_version");
            if (read.step()) {
                version = read.integer(0);
            }
        }
        if (version > schema_version) {
            throw StoreError("the job database is of a newer version (" + std::to_string(version) +
                             ") than this program knows (" + std::to_string(schema_version) + ")");
        }
        if (version < 1) {
            db_.exec(schema_v1);
        }
        if (version < 2) {
            db_.exec(schema_v2);
        }
        if (version < 3) {
            db_.exec(schema_v3);
        }
        if (version < 4) {
            db_.exec(schema_v4);
        }
        if (version < 5) {
            db_.exec(schema_v5);
        }
        if (version < 6) {
            db_.exec(schema_v6);
        }
        if (version < 7) {
            db_.exec(schema_v7);
        }
        transaction.commit();
    }

    // Files without a job (an upload cut off by a crash) go; every job loses the working
    // directories of analyses that were cut off; queued jobs must still have every upload.
    void tidy_files() {
        // Directories whose name matches no job id are removed as a whole job directory.
        const std::vector<std::string> ids = ids_locked();
        const std::set<std::string> known(ids.begin(), ids.end());
        for (const std::string& name : dirs_.job_dir_names()) {
            if (known.count(name) == 0) {
                dirs_.remove_job(name);
            }
        }
        for (const std::string& id : ids) {
            const std::optional<JobRecord> job = find_locked(id);
            if (!job) {
                // Skips an id whose row can no longer be found.
                continue;
            }
            dirs_.remove_work_dirs(id);
            if (job->status == JobStatus::Queued && !dirs_.uploads_complete(id, job->uploads.size())) {
                // A queued job missing any upload could never run, so it is failed with this
                // reason, timed by the wall clock.
                fail_queued_locked(id, "the uploaded files of this job are missing", now_ms());
            }
        }
    }

    // Callers must not already hold a SqliteTransaction, since SQLite cannot nest BEGIN. add and
    // rerun call it outside one. The job row and its label rows commit together.
    void insert(const JobRecord& job) {
        SqliteTransaction transaction(db_);
        SqliteStatement insert(db_,
                               "INSERT INTO jobs (id, status, input_kind, uploads, config, created_ms, "
                               "started_ms, finished_ms, attempts, reason, error, result, has_report, name, "
                               "rerun_of, photosensitivity, step_name, frame_interval_ms, photosensitivity_rule, "
                               "moving_flash) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 0, ?13, ?14, ?15, ?16, "
                               "?17, ?18, ?19)");
        insert.bind(1, job.id)
            .bind(2, std::string(status_text(job.status)))
            .bind(3, job.input_kind)
            .bind(4, uploads_to_text(job.uploads))
            .bind(5, job.config)
            .bind(6, job.created_ms)
            .bind(7, job.started_ms)
            .bind(8, job.finished_ms)
            .bind(9, static_cast<int64_t>(job.attempts))
            .bind(10, job.reason)
            .bind(11, job.error)
            .bind(12, job.result)
            .bind(13, job.name)
            .bind(14, job.rerun_of)
            .bind(15, static_cast<int64_t>(job.photosensitivity ? 1 : 0))
            .bind(16, step_name_of(job.config))
            .bind(17, job.frame_interval_ms)
            .bind(18, job.photosensitivity_rule)
            .bind(19, static_cast<int64_t>(job.moving_flash ? 1 : 0));
        insert.run();
        for (const auto& [key, value] : job.labels) {
            SqliteStatement label(db_, "INSERT INTO job_labels (job_id, key, value) VALUES (?1, ?2, ?3)");
            label.bind(1, job.id).bind(2, key).bind(3, value).run();
        }
        transaction.commit();
    }

    // Returns the labels keyed and ordered by key. A job without labels gives an empty map.
    std::map<std::string, std::string> labels_locked(const std::string& id) {
        SqliteStatement select(db_, "SELECT key, value FROM job_labels WHERE job_id = ?1");
        select.bind(1, id);
        std::map<std::string, std::string> labels;
        while (select.step()) {
            labels[select.text(0)] = select.text(1);
        }
        return labels;
    }

    // True only while the job is running under exactly this lease.
    bool holds(const std::string& id, const std::string& lease) {
        SqliteStatement check(db_, "SELECT 1 FROM jobs WHERE id = ?1 AND lease = ?2 AND status = 'running'");
        check.bind(1, id).bind(2, lease);
        return check.step();
    }

    bool fail_queued_locked(const std::string& id, const std::string& reason, int64_t now_ms) {
        SqliteStatement fail(db_,
                             "UPDATE jobs SET status = 'failed', finished_ms = ?2, reason = ?3, "
                             "error = ?3 WHERE id = ?1 AND status = 'queued'");
        fail.bind(1, id).bind(2, now_ms).bind(3, reason).run();
        // True only when the job was still queued. Running, ended or unknown jobs are left alone.
        return fail.changes() == 1;
    }

    std::vector<std::string> ids_locked() {
        SqliteStatement all(db_, "SELECT id FROM jobs");
        std::vector<std::string> result;
        while (all.step()) {
            result.push_back(all.text(0));
        }
        return result;
    }

    // Callers hold mutex_, except the constructor, where no other thread can reach the store yet.
    // Labels come from a second query on job_labels.
    std::optional<JobRecord> find_locked(const std::string& id) {
        const std::string sql = std::string("SELECT ") + columns + " FROM jobs WHERE id = ?1";
        SqliteStatement select(db_, sql.c_str());
        select.bind(1, id);
        if (!select.step()) {
            return std::nullopt;
        }
        JobRecord job = record_from(select);
        job.labels = labels_locked(id);
        return job;
    }

    // The counter changes under news_mutex_, and the notification follows after that lock is
    // released. Callers hold mutex_, so the lock order is always mutex_ then news_mutex_.
    void news_locked() {
        {
            std::lock_guard<std::mutex> lock(news_mutex_);
            ++news_;
        }
        news_changed_.notify_all();
    }

    // Must stay declared before db_ for the constructor's initialization order.
    DataDir dirs_;
    // One connection, used by one thread at a time.
    std::mutex mutex_;
    SqliteDatabase db_;

    std::mutex news_mutex_;
    std::condition_variable news_changed_;
    uint64_t news_ = 0;  // guarded by news_mutex_

    // Only this process runs analyses on this store; its beats need not outlive it.
    std::mutex nodes_mutex_;
    // Maps each node to its last reported counts and the time of that beat.
    std::map<std::string, std::pair<WorkerCounts, int64_t>> nodes_;  // guarded by nodes_mutex_
};

}  // namespace

// Construction opens and migrates the database, so it throws StoreError if either fails.
std::unique_ptr<JobStore> open_sqlite_job_store(const std::filesystem::path& dir) {
    return std::make_unique<SqliteJobStore>(dir);
}

}  // namespace web
