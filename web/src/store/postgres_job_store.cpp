/*
 * Stores and schedules analysis jobs in PostgreSQL: it creates and upgrades the tables, queues
 * jobs and hands them to workers under leases, keeps uploads and reports as chunk rows, and tracks
 * labels, findings per type and the worker processes. Every public method runs its statements
 * through with_connection, which takes a pooled connection and, on a transient PgError, drops the
 * idle pool, waits and tries again until the retry time is over. Writes of more than one statement
 * run in a PgTransaction. Where a lost commit answer could make a retry do the work twice, a
 * `tried` flag or a lookup first checks whether the earlier attempt went through. A worker claims
 * a job, renews its lease, then completes or requeues it with the same lease token, and recover
 * takes back expired leases. Writers call pg_notify inside their transactions, and wait_for_news
 * hears it on a separate LISTEN connection.
 */
#include "web/postgres_job_store.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/service_log.hpp"
#include "common/wall_clock.hpp"
#include "store/job_id.hpp"
#include "store/job_row.hpp"
#include "store/overview_sql.hpp"
#include "store/pg_connection.hpp"

namespace web {

namespace fs = std::filesystem;

namespace {

// Uploads and reports are kept as rows of this many bytes (the last one shorter), so that
// neither side ever holds more than one of them in memory.
constexpr std::size_t chunk_bytes = 1 << 20;
// Idle connections kept for the next call; more are opened while many calls run at once.
constexpr std::size_t max_idle_connections = 8;
// The first wait of with_connection after a transient failure. Each later wait doubles: 100, 200,
// 400, 800, 1600 ms, then longest_pause.
constexpr auto first_pause = std::chrono::milliseconds(100);
// The cap on that doubling: 1600 ms doubles to 3200 ms, and std::min brings it back to 2000 ms. It
// also bounds wait_for_news's sleep after it loses the listener.
constexpr auto longest_pause = std::chrono::seconds(2);

// A process that has not said it is alive for this long is gone from the table.
constexpr int64_t forget_nodes_ms = 24LL * 3600 * 1000;

// Both texts must name the same channel: writers notify on it and wait_for_news listens to it.
constexpr const char* news_channel_listen = "LISTEN glimmerscan_jobs";
// Runs inside the writer's transaction, so PostgreSQL delivers the notification only when that
// transaction commits and never when it rolls back. The payload is empty: a listener learns only
// that something changed.
constexpr const char* news_notify = "SELECT pg_notify('glimmerscan_jobs', '')";

// Serialises schema changes of processes that start at the same time.
constexpr const char* schema_lock = "SELECT pg_advisory_xact_lock(7215820450271313917)";

// Each step moves the schema one version up; statements are idempotent, so a step that a
// crash cut off (it is one transaction, so it cannot be) or a hand-made table does no harm.
const std::vector<std::vector<const char*>> schema_steps = {
    // Version 1.
    {R"sql(CREATE TABLE IF NOT EXISTS jobs (
             seq            bigserial PRIMARY KEY,
             id             text    NOT NULL UNIQUE,
             status         text    NOT NULL CHECK (status IN ('queued', 'running', 'done', 'failed')),
             input_kind     text    NOT NULL,
             uploads        text    NOT NULL,
             config         text,
             created_ms     bigint  NOT NULL,
             started_ms     bigint,
             finished_ms    bigint,
             attempts       integer NOT NULL DEFAULT 0,
             reason         text    NOT NULL DEFAULT '',
             error          text    NOT NULL DEFAULT '',
             result         text,
             report_bytes   bigint,
             lease          text,
             lease_until_ms bigint))sql",
     "CREATE INDEX IF NOT EXISTS jobs_queue ON jobs (seq) WHERE status = 'queued'",
     "CREATE INDEX IF NOT EXISTS jobs_leases ON jobs (lease_until_ms) WHERE status = 'running'",
     "CREATE INDEX IF NOT EXISTS jobs_finished ON jobs (finished_ms) WHERE finished_ms IS NOT NULL",
     R"sql(CREATE TABLE IF NOT EXISTS upload_chunks (
             job_id   text    NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,
             position integer NOT NULL,
             chunk    integer NOT NULL,
             data     bytea   NOT NULL,
             PRIMARY KEY (job_id, position, chunk)))sql",
     R"sql(CREATE TABLE IF NOT EXISTS report_chunks (
             job_id text    NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,
             chunk  integer NOT NULL,
             data   bytea   NOT NULL,
             PRIMARY KEY (job_id, chunk)))sql",
     // Recordings and reports do not compress; storing them as they are saves the work.
     "ALTER TABLE upload_chunks ALTER COLUMN data SET STORAGE EXTERNAL",
     "ALTER TABLE report_chunks ALTER COLUMN data SET STORAGE EXTERNAL"},
    // Version 2: cancelled jobs, progress, findings counts, names, runs again, and the
    // worker processes of the cluster. Uploads stay with ended jobs from now on.
    {"ALTER TABLE jobs DROP CONSTRAINT IF EXISTS jobs_status_check",
     "ALTER TABLE jobs ADD CONSTRAINT jobs_status_check "
     "CHECK (status IN ('queued', 'running', 'done', 'failed', 'cancelled'))",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS name text NOT NULL DEFAULT ''",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS findings bigint",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS cancel_requested boolean NOT NULL DEFAULT false",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS progress_stage text NOT NULL DEFAULT ''",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS frames_done bigint",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS frames_total bigint",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS rerun_of text NOT NULL DEFAULT ''",
     "UPDATE jobs SET name = COALESCE(uploads::json->>0, '') WHERE name = ''",
     "UPDATE jobs SET findings = json_array_length(result::json->'findings') WHERE result IS NOT NULL "
     "AND json_typeof(result::json->'findings') = 'array'",
     "CREATE INDEX IF NOT EXISTS jobs_by_status ON jobs (status, seq)",
     R"sql(CREATE TABLE IF NOT EXISTS worker_nodes (
             node    text    PRIMARY KEY,
             workers integer NOT NULL,
             busy    integer NOT NULL,
             seen_ms bigint  NOT NULL))sql"},
    // Version 3: jobs that run the photosensitivity check, its verdict and its document.
    {"ALTER TABLE jobs ADD COLUMN IF NOT EXISTS photosensitivity boolean NOT NULL DEFAULT false",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS photosensitivity_verdict text",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS photosensitivity_general_max bigint",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS photosensitivity_red_max bigint",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS photosensitivity_document text"},
    // Version 4: labels, the configuration's step name and the findings of each type, in
    // tables the list filters and the overview groups by.
    {"ALTER TABLE jobs ADD COLUMN IF NOT EXISTS step_name text NOT NULL DEFAULT ''",
     "UPDATE jobs SET step_name = config::json->>'step_name' WHERE config IS NOT NULL "
     "AND json_typeof(config::json) = 'object' AND json_typeof(config::json->'step_name') = 'string'",
     R"sql(CREATE TABLE IF NOT EXISTS job_labels (
             job_id text NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,
             key    text NOT NULL,
             value  text NOT NULL,
             PRIMARY KEY (job_id, key)))sql",
     "CREATE INDEX IF NOT EXISTS job_labels_by_value ON job_labels (key, value)",
     R"sql(CREATE TABLE IF NOT EXISTS job_findings (
             job_id     text   NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,
             flash_type text   NOT NULL,
             count      bigint NOT NULL,
             PRIMARY KEY (job_id, flash_type)))sql",
     R"sql(INSERT INTO job_findings (job_id, flash_type, count)
             SELECT jobs.id, f->>'flash_type', count(*)
             FROM jobs, json_array_elements(CASE WHEN json_typeof(result::json->'findings') = 'array'
                                                 THEN result::json->'findings' ELSE '[]'::json END) AS f
             WHERE jobs.status = 'done' AND jobs.result IS NOT NULL AND json_typeof(f->'flash_type') = 'string'
             GROUP BY 1, 2
             ON CONFLICT DO NOTHING)sql",
     // Covers what the overview reads of a job, so that it scans this index and not the rows.
     "CREATE INDEX IF NOT EXISTS jobs_for_overview ON jobs "
     "(created_ms, step_name, status, findings, photosensitivity_verdict, id)"},
    // Version 5: a sequence's or folder's frame interval.
    {"ALTER TABLE jobs ADD COLUMN IF NOT EXISTS frame_interval_ms bigint"},
    // Version 6: the photosensitivity check's rule and its bands' windows, and the search for
    // flashes in moving content. Older jobs ran by WCAG, without that search.
    {"ALTER TABLE jobs ADD COLUMN IF NOT EXISTS photosensitivity_rule text NOT NULL DEFAULT 'wcag'",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS moving_flash boolean NOT NULL DEFAULT false",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS photosensitivity_warning_windows bigint",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS photosensitivity_extended_windows bigint",
     "ALTER TABLE jobs ADD COLUMN IF NOT EXISTS photosensitivity_failing_windows bigint"},
};

// In the order job_from_row reads them.
constexpr const char* columns =
    "id, status, input_kind, uploads, config, created_ms, started_ms, finished_ms, attempts, "
    "reason, error, result, report_bytes IS NOT NULL, lease, lease_until_ms, name, findings, "
    "cancel_requested, progress_stage, frames_done, frames_total, rerun_of, photosensitivity, "
    "photosensitivity_verdict, photosensitivity_general_max, photosensitivity_red_max, step_name, "
    "frame_interval_ms, photosensitivity_rule, moving_flash, photosensitivity_warning_windows, "
    "photosensitivity_extended_windows, photosensitivity_failing_windows";

// The same for lists: no configuration, result or lease.
constexpr const char* list_columns =
    "id, status, input_kind, uploads, NULL, created_ms, started_ms, finished_ms, attempts, "
    "reason, error, NULL, report_bytes IS NOT NULL, NULL, NULL, name, findings, "
    "cancel_requested, progress_stage, frames_done, frames_total, rerun_of, photosensitivity, "
    "photosensitivity_verdict, photosensitivity_general_max, photosensitivity_red_max, step_name, "
    "frame_interval_ms, photosensitivity_rule, moving_flash, photosensitivity_warning_windows, "
    "photosensitivity_extended_windows, photosensitivity_failing_windows";

// Matches the parameters $1 (status or NULL), $2 (name pattern) and $3 (uploads pattern).
constexpr const char* list_filter =
    " FROM jobs WHERE ($1::text IS NULL OR status = $1) AND ($2 = '%%' OR name ILIKE $2 "
    "OR uploads ILIKE $3)";

// libpq gives booleans as the texts "t" and "f".
class PgRowCells final : public JobRowCells {
public:
    // Holds a reference to the result, so the PgResult must outlive these cells. record_from and
    // overview use them only within one call.
    PgRowCells(const PgResult& rows, int row) : rows_(rows), row_(row) {}
    std::string text(int column) const override { return rows_.text(row_, column); }
    std::optional<std::string> optional_text(int column) const override { return rows_.optional_text(row_, column); }
    int64_t integer(int column) const override { return rows_.integer(row_, column); }
    std::optional<int64_t> optional_integer(int column) const override {
        return rows_.optional_integer(row_, column);
    }
    // Only the exact text "t" counts as true; "f" and any other text give false.
    bool flag(int column) const override { return rows_.text(row_, column) == "t"; }

private:
    const PgResult& rows_;
    int row_;
};

// job_from_row reads the columns by position, so the result must have been selected with `columns`
// or `list_columns`, in that order.
JobRecord record_from(const PgResult& rows, int row) { return job_from_row(PgRowCells(rows, row)); }

// Database text is valid UTF-8 without NUL; the analyzer's messages need not be.
std::string storable(const std::string& text) {
    // The text first goes through valid_utf8, and then every NUL byte is removed, because
    // PostgreSQL text cannot hold one. For example, "a\0b" becomes "ab".
    std::string valid = valid_utf8(text);
    valid.erase(std::remove(valid.begin(), valid.end(), '\0'), valid.end());
    return valid;
}

// An absent value stays NULL and does not become empty text.
std::optional<std::string> storable(const std::optional<std::string>& text) {
    return text ? std::optional<std::string>(storable(*text)) : std::nullopt;
}

// Calls `each` with the successive chunks of a file; the last one may be shorter, an empty
// file gives one empty chunk.
template <typename Each>
void for_each_chunk(const fs::path& file, Each each) {
    // Binary mode, so that the bytes are stored exactly as they are on disk.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw StoreError("cannot read " + file.filename().string());
    }
    // One buffer is reused for every read. Besides the copy handed to `each`, no more than
    // chunk_bytes of the file are held at a time.
    std::string chunk(chunk_bytes, '\0');
    int index = 0;
    for (;;) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // A read that reaches end of file sets failbit and gives a short count. Only badbit means
        // a real read error.
        const auto got = static_cast<std::size_t>(in.gcount());
        if (in.bad()) {
            throw StoreError("cannot read " + file.filename().string());
        }
        // A file whose size is an exact multiple of chunk_bytes ends with a read of zero bytes
        // after a full chunk, and that read is skipped. For 2 MiB, chunks 0 and 1 are full and the
        // third read gets 0 at index 2. Only an empty file passes a zero read at index 0, so every
        // upload has a chunk 0 row.
        if (got == 0 && index > 0) {
            return;
        }
        each(index++, std::string(chunk.data(), got));
        // A short read means end of file. For 1.5 MiB, chunk 0 is full and chunk 1 holds 0.5 MiB,
        // which ends the loop.
        if (got < chunk.size()) {
            return;
        }
    }
}

// Threads share one store: the idle pool and the listener each have their own mutex, and the
// outage flag is atomic.
class PostgresJobStore final : public JobStore {
public:
    // secrets_ is built from the URL first, so an invalid URL throws StoreError before any
    // connection is tried.
    explicit PostgresJobStore(const PostgresSettings& settings)
        : url_(settings.url), retry_(settings.retry), secrets_(settings.url) {
        // Migrating through with_connection retries while the database is still starting. The
        // constructor throws when the schema is newer than schema_steps.
        with_connection([this](PgConnection& conn) { return migrate(conn); });
    }

    void add(const JobRecord& job, const std::vector<fs::path>& uploads) override {
        // `tried` lives outside the lambda, so it survives from one retry to the next.
        bool tried = false;
        with_connection([&](PgConnection& conn) {
            // A commit whose answer was lost with the connection may have gone through.
            if (tried && conn.exec("SELECT 1 FROM jobs WHERE id = $1", {job.id}).rows() == 1) {
                // Returning true ends the retries. The row and its chunks were committed together,
                // so the job is there in full.
                return true;
            }
            tried = true;
            // The job row, its labels, its upload chunks and the notification form one
            // transaction. A throw anywhere rolls all of it back through PgTransaction's
            // destructor, so no job is ever stored without its uploads.
            PgTransaction transaction(conn);
            try {
                insert(conn, job);
            } catch (const PgError& e) {
                // SQLSTATE 23505 is unique_violation. A retry of this call's own committed insert
                // has already returned above, so a conflict here means the id belongs to another
                // job.
                if (e.sqlstate() == "23505") {
                    throw StoreError("job database: a job with this id exists");
                }
                throw;
            }
            // An upload's position is its index in `uploads`, and its chunks are numbered from 0.
            // fetch_uploads reads them back by (position, chunk). An unreadable file throws
            // StoreError, which with_connection passes on without retrying.
            for (std::size_t i = 0; i < uploads.size(); ++i) {
                for_each_chunk(uploads[i], [&](int chunk, std::string data) {
                    conn.exec("INSERT INTO upload_chunks (job_id, position, chunk, data) VALUES ($1, $2, $3, $4)",
                              {job.id, static_cast<int64_t>(i), chunk, PgParam::bytes(std::move(data))});
                });
            }
            conn.exec(news_notify);
            transaction.commit();
            return true;
        });
    }

    std::optional<JobRecord> find(const std::string& id) override {
        return with_connection([&](PgConnection& conn) { return find_on(conn, id); });
    }

    JobPage list(const JobQuery& query) override {
        // An empty PgParam is NULL, and `$1::text IS NULL` in list_filter then lets every status
        // through.
        const PgParam status = query.status ? PgParam(status_text(*query.status)) : PgParam();
        const std::string needle = storable(query.name);
        // The filter's parameters: $1 to $3, then the labels' and the step name's.
        std::vector<PgParam> params = {status, like_pattern(needle), uploads_like_pattern(needle)};
        for (const auto& [key, value] : query.labels) {
            params.emplace_back(storable(key));
            params.emplace_back(storable(value));
        }
        if (query.step_name) {
            params.emplace_back(storable(*query.step_name));
        }
        // label_conditions numbers its placeholders from $4. This works only because the labels'
        // key/value pairs, then the step name, were pushed in the same order.
        const std::string filter = std::string(list_filter) + label_conditions(query, 4, /*dollar=*/true);
        // LIMIT and OFFSET take the next two numbers. With two labels and a step name, the filter
        // uses $1 to $8, so after is 8 and the query ends LIMIT $9 OFFSET $10.
        const int after = static_cast<int>(params.size());
        return with_connection([&](PgConnection& conn) {
            JobPage page;
            // The count uses the same filter and parameters without LIMIT, so `total` counts every
            // matching job and not just this page.
            const std::string count_sql = "SELECT count(*)" + filter;
            page.total = static_cast<std::size_t>(conn.exec(count_sql.c_str(), params).integer(0, 0));
            // seq grows with each insert, so descending seq puts the newest jobs first.
            const std::string sql = std::string("SELECT ") + list_columns + filter + " ORDER BY seq DESC LIMIT $" +
                                    std::to_string(after + 1) + " OFFSET $" + std::to_string(after + 2);
            std::vector<PgParam> page_params = params;
            page_params.emplace_back(static_cast<int64_t>(query.limit));
            page_params.emplace_back(static_cast<int64_t>(query.offset));
            const PgResult rows = conn.exec(sql.c_str(), page_params);
            for (int r = 0; r < rows.rows(); ++r) {
                page.jobs.push_back(record_from(rows, r));
            }
            // The labels of the whole page come from one query.
            read_labels(conn, page.jobs);
            return page;
        });
    }

    std::size_t queued_ahead(const std::string& id) override {
        return with_connection([&](PgConnection& conn) {
            // Counts the queued jobs with a lower seq, which is the order claim_next takes them
            // in. For an unknown id the subquery is NULL, `seq < NULL` matches nothing, and the
            // result is 0.
            const PgResult rows = conn.exec(
                "SELECT count(*) FROM jobs WHERE status = 'queued' AND seq < (SELECT seq FROM jobs WHERE id = $1)",
                {id});
            return static_cast<std::size_t>(rows.integer(0, 0));
        });
    }

    QueueCounts counts() override {
        return with_connection([&](PgConnection& conn) {
            // An aggregate without GROUP BY always returns one row, so with no matching jobs both
            // counts are 0.
            const PgResult rows = conn.exec(
                "SELECT count(*) FILTER (WHERE status = 'queued'), count(*) FILTER (WHERE status = 'running') "
                "FROM jobs WHERE status IN ('queued', 'running')");
            QueueCounts counts;
            counts.queued = static_cast<std::size_t>(rows.integer(0, 0));
            counts.running = static_cast<std::size_t>(rows.integer(0, 1));
            return counts;
        });
    }

    std::optional<JobRecord> claim_next(int64_t now_ms, int64_t lease_ms) override {
        return with_connection([&](PgConnection& conn) -> std::optional<JobRecord> {
            // One statement, so one transaction: the oldest queued job that no other worker is
            // claiming this moment becomes this worker's.
            const std::string sql =
                std::string("UPDATE jobs SET status = 'running', attempts = attempts + 1, started_ms = $1, "
                            "lease = $2, lease_until_ms = $3 "
                            "WHERE seq = (SELECT seq FROM jobs WHERE status = 'queued' ORDER BY seq "
                            "LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING ") +
                columns;
            // The lease token is new on every claim. Renew, complete or requeue calls made with an
            // older lease of the same job then match no row. The lease runs until now + lease_ms:
            // now 1000 with lease 30000 gives 31000, after which recover treats the job as
            // abandoned unless renew moves that time.
            const PgResult rows = conn.exec(sql.c_str(), {now_ms, make_job_id(), now_ms + lease_ms});
            // No row means no queued job, or only jobs that other claims hold locked.
            if (rows.rows() == 0) {
                return std::nullopt;
            }
            return record_from(rows, 0);
        });
    }

    LeaseState renew(const std::string& id, const std::string& lease, int64_t until_ms,
                     const JobProgress& progress) override {
        return with_connection([&](PgConnection& conn) {
            // The update matches only while the job is running under this lease. After recover or
            // another claim has moved the job, no row matches and the answer is Lost. Progress is
            // saved with each renewal.
            const PgResult rows = conn.exec(
                "UPDATE jobs SET lease_until_ms = $3, progress_stage = $4, frames_done = $5, frames_total = $6 "
                "WHERE id = $1 AND lease = $2 AND status = 'running' RETURNING cancel_requested",
                {id, lease, until_ms, storable(progress.stage), progress.frames_done, progress.frames_total});
            if (rows.rows() != 1) {
                return LeaseState::Lost;
            }
            // The lease is renewed either way. CancelRequested reports that cancel() set the flag
            // while the job was running.
            return rows.text(0, 0) == "t" ? LeaseState::CancelRequested : LeaseState::Held;
        });
    }

    std::optional<std::vector<fs::path>> fetch_uploads(const JobRecord& job, const fs::path& dir) override {
        std::vector<fs::path> files;
        for (std::size_t i = 0; i < job.uploads.size(); ++i) {
            char name[32];
            // Files are named by position: index 7 becomes "000007", so their order on disk
            // matches the order of the uploads.
            std::snprintf(name, sizeof name, "%06zu", i);
            const fs::path file = dir / name;
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            for (int chunk = 0;; ++chunk) {
                // Each chunk is its own with_connection call, so a retry repeats only the current
                // chunk, and only one chunk is held in memory.
                const std::optional<std::string> data = with_connection([&](PgConnection& conn) {
                    const PgResult rows = conn.exec(
                        "SELECT data FROM upload_chunks WHERE job_id = $1 AND position = $2 AND chunk = $3",
                        {job.id, static_cast<int64_t>(i), chunk}, /*binary_result=*/true);
                    return rows.rows() == 1 ? std::optional<std::string>(rows.text(0, 0)) : std::nullopt;
                });
                // add stores at least one chunk for every upload, so a missing chunk 0 means the
                // upload's rows are gone and the whole call gives nullopt. A missing later chunk
                // ends the current file.
                if (!data) {
                    if (chunk == 0) {
                        return std::nullopt;
                    }
                    break;
                }
                out.write(data->data(), static_cast<std::streamsize>(data->size()));
            }
            // Closing flushes the stream. A failed open, write or flush leaves the stream failed,
            // so one check here covers all of them.
            out.close();
            if (!out) {
                throw StoreError("cannot write " + file.string());
            }
            files.push_back(file);
        }
        return files;
    }

    bool complete(const std::string& id, const std::string& lease, const JobOutcome& outcome,
                  int64_t now_ms) override {
        std::optional<int64_t> report_bytes;
        if (outcome.report) {
            // The size is taken from the file before any database work, and it is stored as
            // report_bytes for report_size.
            report_bytes = static_cast<int64_t>(fs::file_size(*outcome.report));
        }
        const std::optional<PhotosensitivityVerdict>& check = outcome.photosensitivity_verdict;
        bool tried = false;
        return with_connection([&](PgConnection& conn) {
            // The update below leaves `lease` in place and clears only lease_until_ms. That is
            // what lets a retry find the row an earlier attempt may already have committed.
            if (tried) {
                // The lease stays on a finished job: a commit whose answer was lost shows here.
                const PgResult rows = conn.exec(
                        "SELECT 1 FROM jobs WHERE id = $1 AND lease = $2 AND status IN ('done', 'failed', 'cancelled')",
                    {id, lease});
                if (rows.rows() == 1) {
                    return true;
                }
            }
            tried = true;
            PgTransaction transaction(conn);
            // Only a running job under this lease can end. When recover has already requeued or
            // failed the job, changed() is 0 and nothing else is written.
            const PgResult ended = conn.exec(
                "UPDATE jobs SET status = $3, finished_ms = $4, reason = $5, error = $6, result = $7, "
                "report_bytes = $8, findings = $9, photosensitivity_verdict = $10, "
                "photosensitivity_general_max = $11, photosensitivity_red_max = $12, "
                "photosensitivity_document = $13, photosensitivity_warning_windows = $14, "
                "photosensitivity_extended_windows = $15, photosensitivity_failing_windows = $16, "
                "lease_until_ms = NULL "
                "WHERE id = $1 AND lease = $2 AND status = 'running'",
                {id, lease, outcome_status(outcome), now_ms, storable(outcome.reason),
                 storable(outcome.error), storable(outcome.result), report_bytes, outcome.findings,
                 check ? PgParam(check->verdict) : PgParam(),
                 check ? PgParam(check->general_max_per_second) : PgParam(),
                 check ? PgParam(check->red_max_per_second) : PgParam(),
                 storable(outcome.photosensitivity_document),
                 check ? PgParam(check->warning_windows) : PgParam(),
                 check ? PgParam(check->extended_windows) : PgParam(),
                 check ? PgParam(check->failing_windows) : PgParam()});
            if (ended.changed() != 1) {
                return false;
            }
            // Counts per type are stored only for done jobs. The upsert keeps one row per (job,
            // flash type) and overwrites the count.
            if (outcome.done) {
                for (const auto& [type, count] : findings_by_type(outcome.result)) {
                    conn.exec("INSERT INTO job_findings (job_id, flash_type, count) VALUES ($1, $2, $3) "
                              "ON CONFLICT (job_id, flash_type) DO UPDATE SET count = $3",
                              {id, storable(type), count});
                }
            }
            // Chunks are numbered from 0 with all but the last full, which is what read_report's
            // offset arithmetic relies on.
            if (outcome.report) {
                for_each_chunk(*outcome.report, [&](int chunk, std::string data) {
                    conn.exec("INSERT INTO report_chunks (job_id, chunk, data) VALUES ($1, $2, $3)",
                              {id, chunk, PgParam::bytes(std::move(data))});
                });
            }
            transaction.commit();
            return true;
        });
    }

    bool requeue(const std::string& id, const std::string& lease, bool count_attempt) override {
        return with_connection([&](PgConnection& conn) {
            PgTransaction transaction(conn);
            // `attempts - $3`: count_attempt subtracts 0 and keeps the claim's increment, while
            // false subtracts 1 and undoes it (3 becomes 2); GREATEST never lets it go below 0. A
            // job with a cancel request ends as cancelled, with a finish time and the cancelled
            // reason. Otherwise it goes back to queued, and its started_ms becomes NULL, since a
            // CASE without ELSE yields NULL.
            const PgResult back = conn.exec(
                "UPDATE jobs SET status = CASE WHEN cancel_requested THEN 'cancelled' ELSE 'queued' END, "
                "started_ms = CASE WHEN cancel_requested THEN started_ms END, "
                "finished_ms = CASE WHEN cancel_requested THEN $4::bigint END, "
                "reason = CASE WHEN cancel_requested THEN $5 ELSE reason END, "
                "lease = NULL, lease_until_ms = NULL, attempts = GREATEST(attempts - $3, 0), "
                "progress_stage = '', frames_done = NULL, frames_total = NULL "
                "WHERE id = $1 AND lease = $2 AND status = 'running'",
                {id, lease, count_attempt ? 0 : 1, now_ms(), cancelled_reason()});
            if (back.changed() != 1) {
                return false;
            }
            conn.exec(news_notify);
            transaction.commit();
            return true;
        });
    }

    Recovery recover(int max_attempts, int64_t now_ms) override {
        return with_connection([&](PgConnection& conn) {
            PgTransaction transaction(conn);
            // Sorts (seq, id) pairs, so both lists come back in queue order whatever order
            // RETURNING gives.
            const auto ids_by_seq = [](const PgResult& rows) {
                std::vector<std::pair<int64_t, std::string>> found;
                for (int r = 0; r < rows.rows(); ++r) {
                    found.emplace_back(rows.integer(r, 1), rows.text(r, 0));
                }
                std::sort(found.begin(), found.end());
                std::vector<std::string> ids;
                for (auto& f : found) {
                    ids.push_back(std::move(f.second));
                }
                return ids;
            };
            Recovery recovery;
            // Runs first so that expired jobs with a cancel request end as cancelled and are
            // neither requeued nor failed below. A NULL lease_until_ms never compares as less, so
            // such rows are skipped.
            conn.exec("UPDATE jobs SET status = 'cancelled', finished_ms = $1, reason = $2, lease_until_ms = NULL "
                      "WHERE status = 'running' AND cancel_requested AND lease_until_ms < $1",
                      {now_ms, cancelled_reason()});
            // Expired leases with attempts left go back to the queue. With max_attempts 3, a job
            // at 2 attempts is requeued.
            recovery.requeued = ids_by_seq(conn.exec(
                "UPDATE jobs SET status = 'queued', started_ms = NULL, lease = NULL, lease_until_ms = NULL, "
                "progress_stage = '', frames_done = NULL, frames_total = NULL "
                "WHERE status = 'running' AND lease_until_ms < $1 AND attempts < $2 RETURNING id, seq",
                {now_ms, max_attempts}));
            // The requeue above has already moved every expired job with attempts left, so this
            // catches only those that are out of them. With max_attempts 3, a job at 3 attempts
            // fails. The reason also becomes the error text.
            recovery.failed = ids_by_seq(conn.exec(
                "UPDATE jobs SET status = 'failed', finished_ms = $1, reason = $2, error = $2, "
                "lease_until_ms = NULL WHERE status = 'running' AND lease_until_ms < $1 RETURNING id, seq",
                {now_ms, out_of_attempts_reason(max_attempts)}));
            // Only requeued jobs give workers something new to claim.
            if (!recovery.requeued.empty()) {
                conn.exec(news_notify);
            }
            transaction.commit();
            return recovery;
        });
    }

    bool fail_queued(const std::string& id, const std::string& reason, int64_t now_ms) override {
        return with_connection([&](PgConnection& conn) {
            PgTransaction transaction(conn);
            // Touches only a job that is still queued. One that a worker has claimed is left
            // alone, and the call returns false.
            const PgResult failed =
                conn.exec("UPDATE jobs SET status = 'failed', finished_ms = $2, reason = $3, error = $3 "
                          "WHERE id = $1 AND status = 'queued'",
                          {id, now_ms, storable(reason)});
            transaction.commit();
            return failed.changed() == 1;
        });
    }

    bool cancel(const std::string& id, int64_t now_ms) override {
        return with_connection([&](PgConnection& conn) {
            // One statement: a worker that claims the job at this moment sees either the
            // cancelled job or the request to stop.
            const PgResult rows = conn.exec(
                "UPDATE jobs SET status = CASE status WHEN 'queued' THEN 'cancelled' ELSE status END, "
                "finished_ms = CASE status WHEN 'queued' THEN $2 ELSE finished_ms END, "
                "reason = CASE status WHEN 'queued' THEN $3 ELSE reason END, "
                "cancel_requested = cancel_requested OR status = 'running' "
                "WHERE id = $1 AND status IN ('queued', 'running', 'cancelled') RETURNING id",
                {id, now_ms, cancelled_queued_reason()});
            if (rows.rows() == 1) {
                return true;
            }
            // A job that did not match either does not exist, which gives false, or has already
            // ended, which gives a conflict naming its status.
            const PgResult job = conn.exec("SELECT status FROM jobs WHERE id = $1", {id});
            if (job.rows() == 0) {
                return false;
            }
            throw JobConflict(cancel_conflict(status_from_text(job.text(0, 0))));
        });
    }

    std::optional<JobRecord> rerun(const JobRecord& job) override {
        return with_connection([&](PgConnection& conn) -> std::optional<JobRecord> {
            // A commit whose answer was lost with the connection may have gone through.
            if (const std::optional<JobRecord> made = find_on(conn, job.id)) {
                return made;
            }
            PgTransaction transaction(conn);
            // FOR UPDATE keeps a concurrent remove or cleanup from deleting the old job and its
            // chunks until this transaction ends.
            const std::optional<JobRecord> old = find_on(conn, job.rerun_of, /*lock=*/true);
            if (!old) {
                return std::nullopt;
            }
            if (!has_ended(old->status)) {
                throw JobConflict(rerun_conflict());
            }
            // Each upload keeps at least one chunk at its position, so the number of distinct
            // positions must equal the number of uploads, or some of them are gone.
            const PgResult kept = conn.exec(
                "SELECT count(DISTINCT position) FROM upload_chunks WHERE job_id = $1", {old->id});
            if (kept.integer(0, 0) != static_cast<int64_t>(old->uploads.size())) {
                throw JobConflict(uploads_gone_conflict());
            }
            const JobRecord fresh = rerun_record(job, *old);
            insert(conn, fresh);
            // The chunks are copied inside the database, and none of their bytes pass through this
            // process.
            conn.exec("INSERT INTO upload_chunks (job_id, position, chunk, data) "
                      "SELECT $1, position, chunk, data FROM upload_chunks WHERE job_id = $2",
                      {fresh.id, old->id});
            conn.exec(news_notify);
            transaction.commit();
            // The job is read back after the commit, so the caller gets the stored values, labels
            // included.
            return find_on(conn, fresh.id);
        });
    }

    bool remove(const std::string& id) override {
        return with_connection([&](PgConnection& conn) {
            // Its chunks go with it (ON DELETE CASCADE).
            if (conn.exec("DELETE FROM jobs WHERE id = $1 AND status <> 'running' RETURNING id", {id}).rows() == 1) {
                return true;
            }
            if (conn.exec("SELECT 1 FROM jobs WHERE id = $1", {id}).rows() == 0) {
                return false;
            }
            throw JobConflict(remove_conflict());
        });
    }

    void beat(const std::string& node, const WorkerCounts& counts, int64_t now_ms) override {
        with_connection([&](PgConnection& conn) {
            // One row per node, updated in place on each beat.
            conn.exec("INSERT INTO worker_nodes (node, workers, busy, seen_ms) VALUES ($1, $2, $3, $4) "
                      "ON CONFLICT (node) DO UPDATE SET workers = $2, busy = $3, seen_ms = $4",
                      {node, static_cast<int64_t>(counts.workers), static_cast<int64_t>(counts.busy), now_ms});
            // Processes that stopped without a word (killed) are forgotten after a while.
            conn.exec("DELETE FROM worker_nodes WHERE seen_ms < $1", {now_ms - forget_nodes_ms});
            return true;
        });
    }

    void leave(const std::string& node) override {
        with_connection([&](PgConnection& conn) {
            conn.exec("DELETE FROM worker_nodes WHERE node = $1", {node});
            return true;
        });
    }

    WorkerCounts workers(int64_t since_ms) override {
        return with_connection([&](PgConnection& conn) {
            // Only nodes seen at or after since_ms count. COALESCE turns the NULL sums of no rows
            // into 0.
            const PgResult rows = conn.exec(
                "SELECT COALESCE(sum(workers), 0), COALESCE(sum(busy), 0) FROM worker_nodes WHERE seen_ms >= $1",
                {since_ms});
            WorkerCounts counts;
            counts.workers = static_cast<std::size_t>(rows.integer(0, 0));
            counts.busy = static_cast<std::size_t>(rows.integer(0, 1));
            return counts;
        });
    }

    std::vector<std::string> remove_finished_before(int64_t cutoff_ms) override {
        return with_connection([&](PgConnection& conn) {
            // Their chunks go with them (ON DELETE CASCADE).
            const PgResult rows = conn.exec(
                "DELETE FROM jobs WHERE status IN ('done', 'failed', 'cancelled') AND finished_ms < $1 RETURNING id",
                {cutoff_ms});
            std::vector<std::string> removed;
            for (int r = 0; r < rows.rows(); ++r) {
                removed.push_back(rows.text(r, 0));
            }
            return removed;
        });
    }

    std::vector<std::string> ids() override {
        return with_connection([&](PgConnection& conn) {
            const PgResult rows = conn.exec("SELECT id FROM jobs");
            std::vector<std::string> all;
            for (int r = 0; r < rows.rows(); ++r) {
                all.push_back(rows.text(r, 0));
            }
            return all;
        });
    }

    std::optional<uint64_t> report_size(const std::string& id) override {
        return with_connection([&](PgConnection& conn) -> std::optional<uint64_t> {
            // nullopt both for an unknown job and for a job that has no report.
            const PgResult rows = conn.exec("SELECT report_bytes FROM jobs WHERE id = $1", {id});
            if (rows.rows() == 0 || rows.null(0, 0)) {
                return std::nullopt;
            }
            return static_cast<uint64_t>(rows.integer(0, 0));
        });
    }

    std::optional<std::string> photosensitivity_document(const std::string& id) override {
        return with_connection([&](PgConnection& conn) -> std::optional<std::string> {
            const PgResult rows = conn.exec("SELECT photosensitivity_document FROM jobs WHERE id = $1", {id});
            return rows.rows() == 1 ? rows.optional_text(0, 0) : std::nullopt;
        });
    }

    std::string read_report(const std::string& id, uint64_t offset, std::size_t length) override {
        // A zero length returns before the database is touched.
        if (length == 0) {
            return {};
        }
        // Every chunk but the last is full, so the chunk of an offset is known.
        const auto chunk = static_cast<int64_t>(offset / chunk_bytes);
        // For example, offset 1,572,864 (1.5 MiB) with length 1 MiB gives chunk 1, within 524,288,
        // and take 524,288.
        const auto within = static_cast<int64_t>(offset % chunk_bytes);
        // A call never reaches past the end of one chunk, so it may return fewer bytes than asked,
        // and the caller continues at the next offset.
        const auto take = static_cast<int64_t>(std::min<uint64_t>(length, chunk_bytes - static_cast<uint64_t>(within)));
        return with_connection([&](PgConnection& conn) {
            const PgResult rows =
                conn.exec("SELECT substring(data FROM $3 FOR $4) FROM report_chunks WHERE job_id = $1 AND chunk = $2",
                          {id, chunk, within + 1, take}, /*binary_result=*/true);
            return rows.rows() == 1 ? rows.text(0, 0) : std::string();
        });
    }

    std::vector<OverviewGroup> overview(const OverviewQuery& query) override {
        const OverviewSql sql = overview_sql(query, ParamStyle::Postgres);
        // since_ms is $1, and the texts of overview_sql follow as $2 onward in their order, each
        // made storable.
        std::vector<PgParam> params = {sql.since_ms};
        for (const std::string& text : sql.texts) {
            params.emplace_back(storable(text));
        }
        return with_connection([&](PgConnection& conn) {
            OverviewRows rows;
            PgTransaction transaction(conn);
            // Groups and sorts of a hundred thousand jobs fit in memory.
            conn.exec("SET LOCAL work_mem = '64MB'");
            const PgResult result = conn.exec(sql.statement.c_str(), params);
            transaction.commit();
            // libpq has already received the whole result, so the rows can be read after the
            // commit.
            for (int r = 0; r < result.rows(); ++r) {
                rows.add(PgRowCells(result, r));
            }
            return rows.groups();
        });
    }

    bool wait_for_news(std::chrono::milliseconds timeout) override {
        // The one listener is shared. While one caller waits up to its timeout, the others wait
        // for the mutex.
        std::lock_guard<std::mutex> lock(listen_mutex_);
        try {
            if (!listener_) {
                listener_ = std::make_unique<PgConnection>(url_, secrets_);
                // Notifications sent before LISTEN are never delivered. A new listener therefore
                // answers true at once and does not wait.
                listener_->exec(news_channel_listen);
                reachable();
                // Whatever was queued while nobody listened counts as news.
                return true;
            }
            return listener_->wait_for_notification(timeout);
        } catch (const PgError& e) {
            if (!e.transient()) {
                throw;
            }
            // The next call connects again. The sleep, at most the timeout and at most 2 s, keeps
            // a caller that loops on this from spinning while the database is away.
            listener_.reset();
            unreachable(e.what());
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(timeout, longest_pause));
            return false;
        }
    }

private:
    static std::optional<JobRecord> find_on(PgConnection& conn, const std::string& id, bool lock = false) {
        const std::string sql =
            std::string("SELECT ") + columns + " FROM jobs WHERE id = $1" + (lock ? " FOR UPDATE" : "");
        const PgResult rows = conn.exec(sql.c_str(), {id});
        if (rows.rows() == 0) {
            return std::nullopt;
        }
        // Put in a vector so that read_labels serves single jobs and pages alike.
        std::vector<JobRecord> jobs{record_from(rows, 0)};
        read_labels(conn, jobs);
        return jobs.front();
    }

    // The labels of the jobs, in one query.
    static void read_labels(PgConnection& conn, std::vector<JobRecord>& jobs) {
        if (jobs.empty()) {
            return;
        }
        std::vector<std::string> ids;
        // The pointers point into `jobs`, which must not change size while they are in use. With
        // duplicate ids, the map keeps only the last record, so only that one gets labels.
        std::map<std::string, JobRecord*> by_id;
        for (JobRecord& job : jobs) {
            ids.push_back(job.id);
            by_id[job.id] = &job;
        }
        // The ids as one JSON array parameter: no list of parameters to build.
        const PgResult rows = conn.exec(
            "SELECT job_id, key, value FROM job_labels WHERE job_id IN "
            "(SELECT json_array_elements_text($1::json))",
            {nlohmann::json(ids).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
        for (int r = 0; r < rows.rows(); ++r) {
            if (const auto job = by_id.find(rows.text(r, 0)); job != by_id.end()) {
                job->second->labels[rows.text(r, 1)] = rows.text(r, 2);
            }
        }
    }

    static void insert(PgConnection& conn, const JobRecord& job) {
        // This runs inside the caller's transaction (add, rerun). Booleans go as the texts "true"
        // and "false", and step_name is derived from the configuration. Lease, findings and
        // progress start at their column defaults.
        conn.exec("INSERT INTO jobs (id, status, input_kind, uploads, config, created_ms, started_ms, "
                  "finished_ms, attempts, reason, error, result, name, rerun_of, photosensitivity, step_name, "
                  "frame_interval_ms, photosensitivity_rule, moving_flash) "
                  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19)",
                  {job.id, status_text(job.status), job.input_kind, uploads_to_text(job.uploads),
                   storable(job.config), job.created_ms, job.started_ms, job.finished_ms, job.attempts,
                   storable(job.reason), storable(job.error), storable(job.result), storable(job.name),
                   job.rerun_of, job.photosensitivity ? "true" : "false", storable(step_name_of(job.config)),
                   job.frame_interval_ms, job.photosensitivity_rule, job.moving_flash ? "true" : "false"});
        for (const auto& [key, value] : job.labels) {
            conn.exec("INSERT INTO job_labels (job_id, key, value) VALUES ($1, $2, $3)",
                      {job.id, storable(key), storable(value)});
        }
    }

    // Runs `work` on a connection of the pool. While the database cannot be reached or a
    // transaction loses a race, it tries again on a new connection, pausing longer each
    // time, until the retry time is over.
    template <typename Work>
    auto with_connection(Work work) -> decltype(work(std::declval<PgConnection&>())) {
        // The deadline is set once per call, so retry_ bounds the whole call, time spent working
        // included.
        const auto deadline = std::chrono::steady_clock::now() + retry_;
        auto pause = std::chrono::milliseconds(first_pause);
        for (;;) {
            // Declared outside the try, so both catch blocks can hand the connection back.
            std::unique_ptr<PgConnection> conn;
            try {
                conn = take();
                auto result = work(*conn);
                // Only a connection whose work finished is returned to the pool.
                give_back(std::move(conn));
                reachable();
                return result;
            } catch (const PgError& e) {
                // A non-transient error is rethrown unchanged, and the connection goes back to the
                // pool unless it is broken. After a transient error the connection is not given
                // back; it closes when `conn` leaves scope.
                if (!e.transient()) {
                    give_back(std::move(conn));
                    throw;
                }
                // When one connection is gone, the others are most likely gone too.
                drop_idle();
                // Gives up when the next pause would pass the deadline. With a 1 s retry time and
                // quick failures, the tries come at about 0, 100, 300 and 700 ms, and then 700 +
                // 800 passes the deadline.
                if (std::chrono::steady_clock::now() + pause > deadline) {
                    unreachable(e.what());
                    throw StoreError(std::string("the job database cannot be reached: ") + e.what());
                }
                unreachable(e.what());
            } catch (...) {
                give_back(std::move(conn));
                throw;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min<std::chrono::milliseconds>(pause * 2, longest_pause);
        }
    }

    bool migrate(PgConnection& conn) {
        PgTransaction transaction(conn);
        // The advisory lock is held until this transaction ends, so processes that start together
        // apply the steps one after another. Each later one then reads the version the first one
        // wrote.
        conn.exec(schema_lock);
        conn.exec("CREATE TABLE IF NOT EXISTS glimmerscan_schema (version integer NOT NULL)");
        const PgResult rows = conn.exec("SELECT version FROM glimmerscan_schema");
        int64_t version = 0;
        if (rows.rows() == 0) {
            // A new database starts at version 0 and runs every step.
            conn.exec("INSERT INTO glimmerscan_schema (version) VALUES (0)");
        } else {
            version = rows.integer(0, 0);
        }
        const auto latest = static_cast<int64_t>(schema_steps.size());
        if (version > latest) {
            throw StoreError("the job database has schema version " + std::to_string(version) +
                             ", newer than this program knows (" + std::to_string(latest) +
                             "); update glimmerscan-web");
        }
        // Runs the steps from the stored version on. At version 3 with 6 steps, the steps at index
        // 3, 4 and 5 run. PostgreSQL DDL is transactional, so a failure undoes all of them
        // together.
        for (int64_t step = version; step < latest; ++step) {
            for (const char* statement : schema_steps[static_cast<std::size_t>(step)]) {
                conn.exec(statement);
            }
        }
        // The latest version is written even when no step ran.
        conn.exec("UPDATE glimmerscan_schema SET version = $1", {latest});
        transaction.commit();
        return true;
    }

    // Takes the most recently returned connection. The lock is released before a new connection is
    // opened, so slow connects do not block other threads. A failed connect throws PgError, which
    // with_connection handles.
    std::unique_ptr<PgConnection> take() {
        {
            std::lock_guard<std::mutex> lock(pool_mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<PgConnection> conn = std::move(idle_.back());
                idle_.pop_back();
                return conn;
            }
        }
        return std::make_unique<PgConnection>(url_, secrets_);
    }

    void give_back(std::unique_ptr<PgConnection> conn) {
        // A null connection, left when take() failed, and a broken one are dropped. When 8 are
        // already idle, the extra one closes as it leaves scope.
        if (!conn || conn->broken()) {
            return;
        }
        std::lock_guard<std::mutex> lock(pool_mutex_);
        if (idle_.size() < max_idle_connections) {
            idle_.push_back(std::move(conn));
        }
    }

    void drop_idle() {
        std::vector<std::unique_ptr<PgConnection>> dropped;
        std::lock_guard<std::mutex> lock(pool_mutex_);
        // `dropped` is destroyed after the lock_guard, so the connections close outside the mutex.
        dropped.swap(idle_);
    }

    // One log line when the database goes out of reach and one when it is back.
    void unreachable(const std::string& why) {
        // exchange returns the old value, so only the change from reachable to unreachable writes
        // a line.
        if (!outage_.exchange(true)) {
            log_line("the job database cannot be reached; trying again: " + why);
        }
    }
    void reachable() {
        if (outage_.exchange(false)) {
            log_line("the job database is reachable again");
        }
    }

    const std::string url_;
    const std::chrono::milliseconds retry_;
    // Each PgConnection keeps a reference to secrets_. idle_ and listener_ are declared later and
    // destroyed first, so no connection outlives it.
    const Secrets secrets_;

    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<PgConnection>> idle_;  // guarded by pool_mutex_

    std::mutex listen_mutex_;
    std::unique_ptr<PgConnection> listener_;  // guarded by listen_mutex_

    std::atomic<bool> outage_{false};
};

}  // namespace

std::unique_ptr<JobStore> open_postgres_job_store(const PostgresSettings& settings) {
    // Construction connects and migrates the schema, so opening the store can throw.
    return std::make_unique<PostgresJobStore>(settings);
}

std::string database_label(const std::string& url) {
    const auto settings = url_settings(url);
    if (!settings) {
        return "postgresql://(not a valid URL)";
    }
    // A setting given in the URL wins over the environment variable, and when neither is set the
    // value is empty.
    const auto value = [&settings](const char* keyword, const char* variable) {
        if (const auto given = settings->find(keyword); given != settings->end()) {
            return given->second;
        }
        const char* env = std::getenv(variable);
        return std::string(env != nullptr ? env : "");
    };
    const std::string user = value("user", "PGUSER");
    const std::string host = value("host", "PGHOST");
    const std::string port = value("port", "PGPORT");
    const std::string dbname = value("dbname", "PGDATABASE");
    return "postgresql://" + (user.empty() ? "" : user + "@") + host + (port.empty() ? "" : ":" + port) + "/" +
           dbname;
}

bool url_holds_password(const std::string& url) {
    // Only a password inside the URL counts; PGPASSWORD is not looked at here. An invalid URL
    // gives false.
    const auto settings = url_settings(url);
    return settings && settings->count("password") != 0;
}

}  // namespace web
