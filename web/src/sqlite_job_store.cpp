/*
 * Keeps jobs in one SQLite table behind the JobStore interface. Opening the store creates the
 * schema, and record_from turns rows into JobRecord using the column order of `columns`. Each
 * operation runs under one mutex on one connection. Status changes are conditional updates,
 * allowed only from 'running' or 'queued', and their changes() count tells the caller whether the
 * row was still in that state. claim_next, recover and remove_finished_before each wrap their read
 * and their writes in one transaction. The queue is ordered by seq, the autoincrement key, not by
 * created_ms.
 */
#include "web/sqlite_job_store.hpp"

#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "sqlite_handle.hpp"

namespace web {

namespace {

using nlohmann::json;

// Version 1 of the job table. `seq` orders the queue; ids are the public names.
constexpr const char* schema = R"sql(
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

// record_from reads by position, so this order must match its indices. recent() puts NULL at
// positions 4 (config) and 11 (result).
constexpr const char* columns =
    "id, status, input_kind, uploads, config, created_ms, started_ms, finished_ms, attempts, "
    "reason, error, result, has_report";

// Any unexpected text maps to Queued; the CHECK constraint limits stored values to the four
// statuses.
JobStatus status_from(const std::string& text) {
    if (text == "running") {
        return JobStatus::Running;
    }
    if (text == "done") {
        return JobStatus::Done;
    }
    if (text == "failed") {
        return JobStatus::Failed;
    }
    return JobStatus::Queued;
}

// Stores the upload names as compact JSON array text, e.g. ["a.mp4","b.mp4"].
// error_handler_t::replace substitutes invalid UTF-8 bytes instead of making dump throw.
std::string uploads_text(const std::vector<std::string>& uploads) {
    return json(uploads).dump(-1, ' ', false, json::error_handler_t::replace);
}

// With exceptions off, bad text parses to a discarded value that is not an array, so it yields an
// empty list. Elements that are not strings are skipped.
std::vector<std::string> uploads_from(const std::string& text) {
    const json list = json::parse(text, nullptr, false);
    std::vector<std::string> names;
    if (list.is_array()) {
        for (const json& name : list) {
            if (name.is_string()) {
                names.push_back(name.get<std::string>());
            }
        }
    }
    return names;
}

// Null optional columns become empty optionals; has_report is stored as 0 or 1.
JobRecord record_from(const SqliteStatement& row) {
    JobRecord job;
    job.id = row.text(0);
    job.status = status_from(row.text(1));
    job.input_kind = row.text(2);
    job.uploads = uploads_from(row.text(3));
    job.config = row.optional_text(4);
    job.created_ms = row.integer(5);
    job.started_ms = row.optional_integer(6);
    job.finished_ms = row.optional_integer(7);
    job.attempts = static_cast<int>(row.integer(8));
    job.reason = row.text(9);
    job.error = row.text(10);
    job.result = row.optional_text(11);
    job.has_report = row.integer(12) != 0;
    return job;
}

class SqliteJobStore final : public JobStore {
public:
    explicit SqliteJobStore(const std::filesystem::path& file) : db_(file.string()) {
        // Write-ahead log, synced at every commit: an acknowledged job survives a crash.
        db_.exec("PRAGMA journal_mode = WAL");
        db_.exec("PRAGMA synchronous = FULL");
        // IF NOT EXISTS makes this harmless on an existing file; user_version is set to 1 on each
        // open.
        db_.exec(schema);
    }

    // seq is assigned by SQLite, so insertion order is queue order. A duplicate id is refused by
    // the UNIQUE constraint.
    void add(const JobRecord& job) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteStatement insert(db_,
                               "INSERT INTO jobs (id, status, input_kind, uploads, config, created_ms, "
                               "started_ms, finished_ms, attempts, reason, error, result, has_report) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
        insert.bind(1, job.id)
            .bind(2, std::string(status_text(job.status)))
            .bind(3, job.input_kind)
            .bind(4, uploads_text(job.uploads))
            .bind(5, job.config)
            .bind(6, job.created_ms)
            .bind(7, job.started_ms)
            .bind(8, job.finished_ms)
            .bind(9, static_cast<int64_t>(job.attempts))
            .bind(10, job.reason)
            .bind(11, job.error)
            .bind(12, job.result)
            .bind(13, static_cast<int64_t>(job.has_report ? 1 : 0));
        insert.run();
    }

    std::optional<JobRecord> find(const std::string& id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return find_locked(id);
    }

    // Newest first by seq. config and result are selected as NULL, so records from here never
    // carry them.
    std::vector<JobRecord> recent(std::size_t limit) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteStatement select(db_,
                               "SELECT id, status, input_kind, uploads, NULL, created_ms, started_ms, "
                               "finished_ms, attempts, reason, error, NULL, has_report "
                               "FROM jobs ORDER BY seq DESC LIMIT ?1");
        select.bind(1, static_cast<int64_t>(limit));
        std::vector<JobRecord> jobs;
        while (select.step()) {
            jobs.push_back(record_from(select));
        }
        return jobs;
    }

    // Counts queued jobs with a smaller seq; the job itself is never counted. For an unknown id
    // the subquery is NULL, the comparison never holds, and the result is 0. Example: queued seqs
    // 3, 5 and 8, with id at 8, gives 2.
    std::size_t queued_ahead(const std::string& id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteStatement count(db_,
                              "SELECT COUNT(*) FROM jobs WHERE status = 'queued' AND seq < "
                              "(SELECT seq FROM jobs WHERE id = ?1)");
        count.bind(1, id);
        return count.step() ? static_cast<std::size_t>(count.integer(0)) : 0;
    }

    // SUM over the boolean comparisons counts the matching rows. With no queued or running rows
    // SUM is NULL, and COALESCE turns that into 0.
    QueueCounts counts() override {
        std::lock_guard<std::mutex> lock(mutex_);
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

    // The select, the update and the re-read happen in one transaction under the mutex, so two
    // claims cannot take the same job. attempts is incremented at claim time. When nothing is
    // queued it returns without committing.
    std::optional<JobRecord> claim_next(int64_t now_ms) override {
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
                              "started_ms = ?2 WHERE id = ?1");
        start.bind(1, id).bind(2, now_ms).run();
        std::optional<JobRecord> job = find_locked(id);
        transaction.commit();
        return job;
    }

    // Only a running job can be completed. It returns false when the job was requeued, failed or
    // removed meanwhile, so a late outcome does not overwrite the row.
    bool complete(const std::string& id, const JobOutcome& outcome, int64_t now_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteStatement end(db_,
                            "UPDATE jobs SET status = ?2, finished_ms = ?3, reason = ?4, error = ?5, "
                            "result = ?6, has_report = ?7 WHERE id = ?1 AND status = 'running'");
        end.bind(1, id)
            .bind(2, std::string(outcome.done ? "done" : "failed"))
            .bind(3, now_ms)
            .bind(4, outcome.reason)
            .bind(5, outcome.error)
            .bind(6, outcome.result)
            .bind(7, static_cast<int64_t>(outcome.has_report ? 1 : 0));
        end.run();
        return end.changes() == 1;
    }

    // count_attempt true subtracts 0 and keeps the increment made at claim; false subtracts 1 and
    // undoes it. MAX keeps the count at 0 or above. Example: attempts 2 with count_attempt false
    // gives 1.
    bool requeue(const std::string& id, bool count_attempt) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteStatement back(db_,
                             "UPDATE jobs SET status = 'queued', started_ms = NULL, "
                             "attempts = MAX(attempts - ?2, 0) WHERE id = ?1 AND status = 'running'");
        back.bind(1, id).bind(2, static_cast<int64_t>(count_attempt ? 0 : 1));
        back.run();
        return back.changes() == 1;
    }

    // Treats every job still marked running as interrupted. Those whose attempts are below
    // max_attempts are queued again with their count kept; the rest are failed. Example with max
    // 3: attempts 2 is requeued, attempts 3 is failed.
    Recovery recover(int max_attempts, int64_t now_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteTransaction transaction(db_);
        Recovery recovery;
        {
            SqliteStatement running(db_,
                                    "SELECT id, attempts FROM jobs WHERE status = 'running' ORDER BY seq");
            while (running.step()) {
                (running.integer(1) < max_attempts ? recovery.requeued : recovery.failed)
                    .push_back(running.text(0));
            }
        }
        for (const std::string& id : recovery.requeued) {
            SqliteStatement back(db_,
                                 "UPDATE jobs SET status = 'queued', started_ms = NULL WHERE id = ?1");
            back.bind(1, id).run();
        }
        for (const std::string& id : recovery.failed) {
            SqliteStatement give_up(db_,
                                    "UPDATE jobs SET status = 'failed', finished_ms = ?2, reason = ?3, "
                                    "error = ?3 WHERE id = ?1");
            give_up.bind(1, id)
                .bind(2, now_ms)
                .bind(3, "the service stopped during each of " + std::to_string(max_attempts) +
                             " attempts; not tried again")
                .run();
        }
        transaction.commit();
        return recovery;
    }

    // Fails a job only while it is still queued; reason is written to both reason and error.
    bool fail_queued(const std::string& id, const std::string& reason, int64_t now_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteStatement fail(db_,
                             "UPDATE jobs SET status = 'failed', finished_ms = ?2, reason = ?3, "
                             "error = ?3 WHERE id = ?1 AND status = 'queued'");
        fail.bind(1, id).bind(2, now_ms).bind(3, reason).run();
        return fail.changes() == 1;
    }

    // Selects the ids, then deletes with the same condition inside one transaction, so the
    // returned list matches the deleted rows and the caller can remove their files. Rows with a
    // null finished_ms never match.
    std::vector<std::string> remove_finished_before(int64_t cutoff_ms) override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteTransaction transaction(db_);
        std::vector<std::string> removed;
        {
            SqliteStatement old(db_,
                                "SELECT id FROM jobs WHERE status IN ('done', 'failed') "
                                "AND finished_ms < ?1");
            old.bind(1, cutoff_ms);
            while (old.step()) {
                removed.push_back(old.text(0));
            }
        }
        SqliteStatement remove(db_,
                               "DELETE FROM jobs WHERE status IN ('done', 'failed') AND finished_ms < ?1");
        remove.bind(1, cutoff_ms).run();
        transaction.commit();
        return removed;
    }

    // Every id of any status, in no particular order.
    std::vector<std::string> ids() override {
        std::lock_guard<std::mutex> lock(mutex_);
        SqliteStatement all(db_, "SELECT id FROM jobs");
        std::vector<std::string> result;
        while (all.step()) {
            result.push_back(all.text(0));
        }
        return result;
    }

private:
    // The caller must hold mutex_.
    std::optional<JobRecord> find_locked(const std::string& id) {
        const std::string sql = std::string("SELECT ") + columns + " FROM jobs WHERE id = ?1";
        SqliteStatement select(db_, sql.c_str());
        select.bind(1, id);
        if (!select.step()) {
            return std::nullopt;
        }
        return record_from(select);
    }

    // One connection, used by one thread at a time.
    std::mutex mutex_;
    SqliteDatabase db_;
};

}  // namespace

std::unique_ptr<JobStore> open_sqlite_job_store(const std::filesystem::path& file) {
    return std::make_unique<SqliteJobStore>(file);
}

}  // namespace web
