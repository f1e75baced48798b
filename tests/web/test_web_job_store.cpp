// The job store contract, as a table of cases run against every store implementation.
// A new store adds one row to `factories`; every case then runs against it.

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "pg_server.hpp"
#include "store/data_dir.hpp"
#include "test_support.hpp"
#include "web/job_store.hpp"
#include "web/postgres_job_store.hpp"
#include "web/sqlite_job_store.hpp"

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using namespace web;
using namespace std::chrono_literals;

constexpr int64_t lease_ms = 1000;

// Opens a store on a fresh location, and again on the same location (a restart), and
// gives the cases a directory for the files they hand over.
class StoreHarness {
public:
    virtual ~StoreHarness() = default;
    virtual std::unique_ptr<JobStore> open() = 0;

    // A new file with `bytes`, as a received upload or a written report is.
    fs::path file(const std::string& bytes) {
        const fs::path path = files_ / ("f" + std::to_string(count_++));
        ts::write_file(path, bytes);
        return path;
    }

    // Stores `job` with an upload file of its own for each of its names.
    void add(JobStore& store, const JobRecord& job) {
        std::vector<fs::path> uploads;
        for (const std::string& name : job.uploads) {
            uploads.push_back(file("bytes of " + name));
        }
        store.add(job, uploads);
    }

    fs::path empty_dir() {
        const fs::path dir = files_ / ("d" + std::to_string(count_++));
        fs::create_directories(dir);
        return dir;
    }

private:
    ts::TempDir files_;
    int count_ = 0;
};

class SqliteHarness : public StoreHarness {
public:
    std::unique_ptr<JobStore> open() override { return open_sqlite_job_store(dir_.path()); }

private:
    ts::TempDir dir_;
};

class PostgresHarness : public StoreHarness {
public:
    std::unique_ptr<JobStore> open() override {
        PostgresSettings settings;
        settings.url = server_.url();
        settings.retry = 5s;
        return open_postgres_job_store(settings);
    }

private:
    web_test::PgDatabase server_;
};

struct Factory {
    const char* name;
    std::function<std::unique_ptr<StoreHarness>()> make;
};

const std::vector<Factory> factories = {
    {"sqlite", [] { return std::make_unique<SqliteHarness>(); }},
    {"postgresql", [] { return std::make_unique<PostgresHarness>(); }},
};

JobRecord queued_job(const std::string& id, int64_t created_ms = 1000) {
    JobRecord job;
    job.id = id;
    job.input_kind = "dir_files";
    job.uploads = {"b.png", "a/../x.png"};
    job.created_ms = created_ms;
    return job;
}

JobOutcome done_outcome(StoreHarness& h) {
    JobOutcome outcome;
    outcome.done = true;
    outcome.reason = "finished";
    outcome.result = R"({"findings":[],"input_type":"list","version":1})";
    outcome.report = h.file("<html>report</html>");
    return outcome;
}

JobOutcome failed_outcome(const std::string& error) {
    JobOutcome outcome;
    outcome.reason = error;
    outcome.error = error;
    return outcome;
}

// Claims the next job and ends it as `outcome`; returns its id.
std::string run_next(JobStore& store, const JobOutcome& outcome, int64_t now_ms) {
    const auto job = store.claim_next(now_ms, lease_ms);
    EXPECT_TRUE(job);
    EXPECT_TRUE(store.complete(job->id, job->lease, outcome, now_ms));
    return job->id;
}

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

// The whole report, read in pieces of `piece` bytes as the HTTP answer reads it.
std::string whole_report(JobStore& store, const std::string& id, std::size_t piece) {
    std::string all;
    for (;;) {
        const std::string bytes = store.read_report(id, all.size(), piece);
        if (bytes.empty()) {
            return all;
        }
        EXPECT_LE(bytes.size(), piece);
        all += bytes;
    }
}

struct StoreCase {
    const char* name;
    std::function<void(StoreHarness&)> run;
};

const std::vector<StoreCase> cases = {
    {"added_job_reads_back_field_for_field",
     [](StoreHarness& h) {
         auto store = h.open();
         JobRecord job = queued_job("j1", 1234);
         job.uploads = {"b.png", std::string("nul\0byte.png", 12), "\xC3\xA9t\xC3\xA9.png", "a\\..\\c.png"};
         job.config = R"({"step_name": "x"})";
         h.add(*store, job);
         const auto got = store->find("j1");
         ASSERT_TRUE(got);
         EXPECT_EQ(got->id, "j1");
         EXPECT_EQ(got->status, JobStatus::Queued);
         EXPECT_EQ(got->input_kind, "dir_files");
         EXPECT_EQ(got->uploads, job.uploads);
         EXPECT_EQ(got->config, job.config);
         EXPECT_EQ(got->created_ms, 1234);
         EXPECT_FALSE(got->started_ms);
         EXPECT_FALSE(got->finished_ms);
         EXPECT_EQ(got->attempts, 0);
         EXPECT_FALSE(got->result);
         EXPECT_FALSE(got->has_report);
         EXPECT_FALSE(store->find("j2"));
     }},
    {"duplicate_id_is_refused_and_the_first_job_keeps_its_uploads",
     [](StoreHarness& h) {
         auto store = h.open();
         h.add(*store, queued_job("j1"));
         EXPECT_THROW(h.add(*store, queued_job("j1")), StoreError);
         const auto job = store->claim_next(1, lease_ms);
         EXPECT_TRUE(store->fetch_uploads(*job, h.empty_dir()));
     }},
    {"queue_runs_oldest_first_and_counts_who_is_ahead",
     [](StoreHarness& h) {
         auto store = h.open();
         for (const char* id : {"a", "b", "c"}) {
             h.add(*store, queued_job(id));
         }
         EXPECT_EQ(store->queued_ahead("a"), 0u);
         EXPECT_EQ(store->queued_ahead("c"), 2u);
         const auto first = store->claim_next(5000, lease_ms);
         ASSERT_TRUE(first);
         EXPECT_EQ(first->id, "a");
         EXPECT_EQ(first->status, JobStatus::Running);
         EXPECT_EQ(first->attempts, 1);
         EXPECT_EQ(first->started_ms, 5000);
         EXPECT_EQ(first->lease_until_ms, 5000 + lease_ms);
         EXPECT_FALSE(first->lease.empty());
         // A running job is no longer ahead of anyone.
         EXPECT_EQ(store->queued_ahead("c"), 1u);
         EXPECT_EQ(store->counts().queued, 2u);
         EXPECT_EQ(store->counts().running, 1u);
         const auto second = store->claim_next(5001, lease_ms);
         EXPECT_EQ(second->id, "b");
         EXPECT_NE(second->lease, first->lease);
         EXPECT_EQ(store->claim_next(5002, lease_ms)->id, "c");
         EXPECT_FALSE(store->claim_next(5003, lease_ms));
     }},
    {"completion_records_result_report_or_error_once",
     [](StoreHarness& h) {
         auto store = h.open();
         h.add(*store, queued_job("ok"));
         h.add(*store, queued_job("bad"));
         const auto ok = store->claim_next(6000, lease_ms);
         const auto bad = store->claim_next(6000, lease_ms);
         // Only the holder of the lease can end a job.
         EXPECT_FALSE(store->complete("ok", bad->lease, done_outcome(h), 7000));
         EXPECT_TRUE(store->complete("ok", ok->lease, done_outcome(h), 7000));
         EXPECT_TRUE(store->complete("bad", bad->lease, failed_outcome("Need at least 2 frames."), 7001));
         EXPECT_FALSE(store->complete("ok", ok->lease, failed_outcome("late"), 7002));
         const auto done = store->find("ok");
         EXPECT_EQ(done->status, JobStatus::Done);
         EXPECT_EQ(done->result, done_outcome(h).result);
         EXPECT_TRUE(done->has_report);
         EXPECT_EQ(done->finished_ms, 7000);
         EXPECT_EQ(whole_report(*store, "ok", 4), "<html>report</html>");
         const auto failed = store->find("bad");
         EXPECT_EQ(failed->status, JobStatus::Failed);
         EXPECT_EQ(failed->error, "Need at least 2 frames.");
         EXPECT_EQ(failed->reason, "Need at least 2 frames.");
         EXPECT_FALSE(failed->result);
         EXPECT_FALSE(failed->has_report);
         EXPECT_FALSE(store->report_size("bad"));
         EXPECT_EQ(store->read_report("bad", 0, 100), "");
         EXPECT_EQ(store->counts().running, 0u);
     }},
    {"uploads_and_report_keep_every_byte_and_uploads_stay_when_the_job_ends",
     [](StoreHarness& h) {
         auto store = h.open();
         // Empty, small, and larger than the chunks the database keeps them in.
         const std::vector<std::string> contents = {"", "tiny", random_bytes((5u << 20) / 2 + 17, 1),
                                                    random_bytes(1u << 20, 2)};
         JobRecord job = queued_job("files");
         job.uploads = {"empty.png", "tiny.png", "big.mp4", "exact.png"};
         std::vector<fs::path> uploads;
         for (const std::string& c : contents) {
             uploads.push_back(h.file(c));
         }
         store->add(job, uploads);
         const auto claimed = store->claim_next(1, lease_ms);
         const auto files = store->fetch_uploads(*claimed, h.empty_dir());
         ASSERT_TRUE(files);
         ASSERT_EQ(files->size(), contents.size());
         for (std::size_t i = 0; i < contents.size(); ++i) {
             EXPECT_TRUE(ts::read_file((*files)[i]) == contents[i]) << "upload " << i;
         }
         const std::string report = random_bytes((3u << 20) / 2, 3);
         JobOutcome outcome = done_outcome(h);
         outcome.report = h.file(report);
         ASSERT_TRUE(store->complete("files", claimed->lease, outcome, 2));
         // Kept for a run again.
         const auto kept = store->fetch_uploads(*claimed, h.empty_dir());
         ASSERT_TRUE(kept);
         EXPECT_TRUE(ts::read_file(kept->at(2)) == contents[2]);
         EXPECT_EQ(store->report_size("files"), report.size());
         EXPECT_TRUE(whole_report(*store, "files", 300000) == report);
         // A read that starts just before a chunk boundary gives a piece of what is there.
         const std::string piece = store->read_report("files", (1u << 20) - 5, 64);
         EXPECT_FALSE(piece.empty());
         EXPECT_EQ(report.compare((1u << 20) - 5, piece.size(), piece), 0);
         EXPECT_EQ(store->read_report("files", report.size(), 10), "");
     }},
    {"requeue_keeps_the_place_and_can_take_back_the_attempt",
     [](StoreHarness& h) {
         auto store = h.open();
         h.add(*store, queued_job("first"));
         h.add(*store, queued_job("second"));
         const auto claimed = store->claim_next(1, lease_ms);
         EXPECT_FALSE(store->requeue("first", "not-the-lease", false));
         EXPECT_TRUE(store->requeue("first", claimed->lease, /*count_attempt=*/false));
         EXPECT_FALSE(store->requeue("second", claimed->lease, false));  // not running
         const auto again = store->claim_next(2, lease_ms);
         EXPECT_EQ(again->id, "first");
         EXPECT_EQ(again->attempts, 1);
         EXPECT_FALSE(store->requeue("first", claimed->lease, true));  // an old lease
         EXPECT_TRUE(store->requeue("first", again->lease, /*count_attempt=*/true));
         EXPECT_EQ(store->find("first")->attempts, 1);
         EXPECT_FALSE(store->find("first")->started_ms);
     }},
    {"a_lease_that_runs_out_sends_the_job_back_and_its_old_holder_can_do_nothing",
     [](StoreHarness& h) {
         auto store = h.open();
         h.add(*store, queued_job("j"));
         const auto first = store->claim_next(10000, lease_ms);
         EXPECT_EQ(store->renew("j", first->lease, 10000 + 2 * lease_ms, {}), LeaseState::Held);
         EXPECT_EQ(store->renew("j", "not-the-lease", 99999, {}), LeaseState::Lost);
         // Renewed: not expired at the first lease's end.
         EXPECT_TRUE(store->recover(3, 10000 + lease_ms + 1).requeued.empty());
         const Recovery recovery = store->recover(3, 10000 + 2 * lease_ms + 1);
         EXPECT_EQ(recovery.requeued, std::vector<std::string>{"j"});
         EXPECT_EQ(store->find("j")->status, JobStatus::Queued);
         const auto second = store->claim_next(20000, lease_ms);
         EXPECT_EQ(second->attempts, 2);
         EXPECT_NE(second->lease, first->lease);
         EXPECT_EQ(store->renew("j", first->lease, 99999, {}), LeaseState::Lost);
         EXPECT_FALSE(store->complete("j", first->lease, failed_outcome("stale"), 20001));
         EXPECT_FALSE(store->requeue("j", first->lease, false));
         EXPECT_TRUE(store->fetch_uploads(*second, h.empty_dir()));
         EXPECT_TRUE(store->complete("j", second->lease, done_outcome(h), 20002));
         EXPECT_EQ(store->find("j")->status, JobStatus::Done);
     }},
    {"jobs_survive_reopening_and_interrupted_ones_are_recovered",
     [](StoreHarness& h) {
         {
             auto store = h.open();
             for (const char* id : {"r1", "r2", "waiting", "early"}) {
                 h.add(*store, queued_job(id));
             }
             EXPECT_TRUE(store->fail_queued("early", "gone", 1));
             EXPECT_EQ(store->claim_next(1, lease_ms)->id, "r1");
             const auto r2 = store->claim_next(1, lease_ms);
             EXPECT_EQ(r2->id, "r2");
             store->requeue("r2", r2->lease, /*count_attempt=*/true);
             EXPECT_EQ(store->claim_next(1, lease_ms)->attempts, 2);  // r2 again
         }
         // Reopened as after a crash: r1 and r2 were running, their leases have run out.
         auto store = h.open();
         const Recovery r = store->recover(/*max_attempts=*/2, 9000);
         EXPECT_EQ(r.requeued, std::vector<std::string>{"r1"});
         EXPECT_EQ(r.failed, std::vector<std::string>{"r2"});
         const auto r2 = store->find("r2");
         EXPECT_EQ(r2->status, JobStatus::Failed);
         EXPECT_EQ(r2->finished_ms, 9000);
         EXPECT_NE(r2->reason.find("2 attempts"), std::string::npos);
         EXPECT_EQ(r2->error, r2->reason);
         EXPECT_TRUE(store->fetch_uploads(*r2, h.empty_dir()));  // kept for a run again
         EXPECT_EQ(store->find("waiting")->status, JobStatus::Queued);
         EXPECT_EQ(store->find("early")->status, JobStatus::Failed);
         EXPECT_EQ(store->find("early")->reason, "gone");
         EXPECT_FALSE(store->fail_queued("r2", "again", 1));  // only queued jobs
         // The interrupted job keeps its place at the head of the queue, and its uploads.
         const auto next = store->claim_next(9001, lease_ms);
         EXPECT_EQ(next->id, "r1");
         EXPECT_EQ(next->attempts, 2);
         const auto files = store->fetch_uploads(*next, h.empty_dir());
         ASSERT_TRUE(files);
         EXPECT_EQ(ts::read_file(files->at(1)), "bytes of a/../x.png");
         EXPECT_EQ(store->counts().queued, 1u);
     }},
    {"lists_page_newest_first_without_results_and_filter_by_status_and_name",
     [](StoreHarness& h) {
         auto store = h.open();
         // Names that hold the characters LIKE and JSON give a meaning to.
         const std::vector<std::vector<std::string>> uploads = {
             {"Login-Screen.mp4"}, {"100%_done.png", "b.png"}, {"quote\"d.png", "x.png"},
             {"back\\slash.png", "y.png"}, {"plain.mp4"}};
         for (std::size_t i = 0; i < uploads.size(); ++i) {
             JobRecord job = queued_job("j" + std::to_string(i), 100 + static_cast<int64_t>(i));
             job.uploads = uploads[i];
             job.name = i == 4 ? "given name" : uploads[i][0];
             job.config = "{}";
             h.add(*store, job);
         }
         run_next(*store, done_outcome(h), 2);  // j0
         const JobPage first = store->list(JobQuery{std::nullopt, "", 0, 3});
         EXPECT_EQ(first.total, 5u);
         ASSERT_EQ(first.jobs.size(), 3u);
         EXPECT_EQ(first.jobs[0].id, "j4");
         EXPECT_EQ(first.jobs[0].name, "given name");
         EXPECT_EQ(first.jobs[2].id, "j2");
         EXPECT_FALSE(first.jobs[0].config);
         const JobPage second = store->list(JobQuery{std::nullopt, "", 3, 3});
         EXPECT_EQ(second.total, 5u);
         ASSERT_EQ(second.jobs.size(), 2u);
         EXPECT_EQ(second.jobs.back().id, "j0");
         EXPECT_EQ(second.jobs.back().status, JobStatus::Done);
         EXPECT_FALSE(second.jobs.back().result);
         EXPECT_TRUE(second.jobs.back().has_report);
         EXPECT_TRUE(store->list(JobQuery{std::nullopt, "", 5, 3}).jobs.empty());

         const auto ids = [&](const JobQuery& q) {
             std::vector<std::string> found;
             for (const JobRecord& job : store->list(q).jobs) {
                 found.push_back(job.id);
             }
             return found;
         };
         struct Filter {
             std::optional<JobStatus> status;
             std::string name;
             std::vector<std::string> expected;
         };
         const std::vector<Filter> filters = {
             {JobStatus::Done, "", {"j0"}},
             {JobStatus::Queued, "", {"j4", "j3", "j2", "j1"}},
             {JobStatus::Failed, "", {}},
             {std::nullopt, "login", {"j0"}},         // any case
             {std::nullopt, "%", {"j1"}},             // a plain character, not a wildcard
             {std::nullopt, "%_d", {"j1"}},
             {std::nullopt, "_", {"j1"}},
             {std::nullopt, "\"", {"j2"}},            // inside a name, never across two
             {std::nullopt, "\",\"", {}},
             {std::nullopt, "\\", {"j3"}},
             {std::nullopt, "x.png", {"j2"}},         // a later upload's name
             {std::nullopt, "given", {"j4"}},         // the job's name
             {JobStatus::Queued, "png", {"j3", "j2", "j1"}},
         };
         for (const Filter& f : filters) {
             SCOPED_TRACE(f.name);
             EXPECT_EQ(ids(JobQuery{f.status, f.name, 0, 50}), f.expected);
             EXPECT_EQ(store->list(JobQuery{f.status, f.name, 0, 1}).total, f.expected.size());
         }
     }},
    {"cancel_ends_a_queued_job_at_once_and_asks_the_worker_of_a_running_one",
     [](StoreHarness& h) {
         auto store = h.open();
         for (const char* id : {"running", "queued", "ended"}) {
             h.add(*store, queued_job(id));
         }
         const auto running = store->claim_next(100, lease_ms);
         ASSERT_EQ(running->id, "running");
         EXPECT_TRUE(store->cancel("queued", 150));
         const auto queued = store->find("queued");
         EXPECT_EQ(queued->status, JobStatus::Cancelled);
         EXPECT_EQ(queued->finished_ms, 150);
         EXPECT_EQ(queued->reason, "cancelled before it started");
         EXPECT_TRUE(store->cancel("queued", 160));  // again: nothing changes
         EXPECT_EQ(store->find("queued")->finished_ms, 150);
         // A cancelled job is never claimed.
         const auto ended = store->claim_next(170, lease_ms);
         ASSERT_EQ(ended->id, "ended");
         EXPECT_TRUE(store->complete("ended", ended->lease, failed_outcome("x"), 180));
         EXPECT_FALSE(store->claim_next(190, lease_ms));
         EXPECT_THROW(store->cancel("ended", 200), JobConflict);
         EXPECT_FALSE(store->cancel("missing", 200));

         const JobProgress progress{"measuring similarity", 40, 120};
         EXPECT_EQ(store->renew("running", running->lease, 5000, progress), LeaseState::Held);
         EXPECT_EQ(store->find("running")->progress, progress);
         EXPECT_TRUE(store->cancel("running", 300));
         EXPECT_EQ(store->find("running")->status, JobStatus::Running);
         EXPECT_TRUE(store->find("running")->cancel_requested);
         EXPECT_EQ(store->renew("running", running->lease, 6000, progress), LeaseState::CancelRequested);
         JobOutcome cancelled;
         cancelled.cancelled = true;
         cancelled.reason = "cancelled on request";
         EXPECT_TRUE(store->complete("running", running->lease, cancelled, 400));
         const auto stopped = store->find("running");
         EXPECT_EQ(stopped->status, JobStatus::Cancelled);
         EXPECT_EQ(stopped->finished_ms, 400);
         EXPECT_EQ(store->counts().running, 0u);
         // Uploads stay for a run again.
         EXPECT_TRUE(store->fetch_uploads(*stopped, h.empty_dir()));
     }},
    {"a_cancelled_job_whose_worker_is_gone_or_stopping_ends_as_cancelled",
     [](StoreHarness& h) {
         auto store = h.open();
         h.add(*store, queued_job("lost"));
         h.add(*store, queued_job("stopping"));
         const auto lost = store->claim_next(1000, lease_ms);
         const auto stopping = store->claim_next(1000, lease_ms);
         EXPECT_TRUE(store->cancel("lost", 1100));
         EXPECT_TRUE(store->cancel("stopping", 1100));
         // Shutdown would put it back in the queue; the cancel wins.
         EXPECT_TRUE(store->requeue("stopping", stopping->lease, false));
         EXPECT_EQ(store->find("stopping")->status, JobStatus::Cancelled);
         const Recovery recovery = store->recover(3, 1000 + lease_ms + 1);
         EXPECT_TRUE(recovery.requeued.empty());
         EXPECT_EQ(store->find("lost")->status, JobStatus::Cancelled);
         EXPECT_EQ(store->find("lost")->finished_ms, 1000 + lease_ms + 1);
         EXPECT_EQ(store->counts().queued, 0u);
     }},
    {"a_run_again_is_a_new_queued_job_on_the_same_uploads_and_configuration",
     [](StoreHarness& h) {
         auto store = h.open();
         JobRecord original = queued_job("first", 10);
         original.name = "the first";
         original.config = R"({"step_name": "s"})";
         h.add(*store, original);
         h.add(*store, queued_job("other", 11));
         JobRecord again;
         again.id = "again";
         again.rerun_of = "first";
         again.created_ms = 500;
         EXPECT_THROW(store->rerun(again), JobConflict);  // not ended yet
         run_next(*store, failed_outcome("interrupted"), 20);
         again.rerun_of = "missing";
         EXPECT_FALSE(store->rerun(again));
         again.rerun_of = "first";
         const auto made = store->rerun(again);
         ASSERT_TRUE(made);
         EXPECT_EQ(made->id, "again");
         EXPECT_EQ(made->status, JobStatus::Queued);
         EXPECT_EQ(made->created_ms, 500);
         EXPECT_EQ(made->rerun_of, "first");
         EXPECT_EQ(made->name, "the first");
         EXPECT_EQ(made->input_kind, original.input_kind);
         EXPECT_EQ(made->uploads, original.uploads);
         EXPECT_EQ(made->config, original.config);
         EXPECT_EQ(made->attempts, 0);
         // Queued behind what was there before, and newest in the list.
         EXPECT_EQ(store->queued_ahead("again"), 1u);
         EXPECT_EQ(store->list(JobQuery{}).jobs.front().id, "again");
         store->claim_next(30, lease_ms);  // "other"
         const auto claimed = store->claim_next(31, lease_ms);
         ASSERT_EQ(claimed->id, "again");
         const auto files = store->fetch_uploads(*claimed, h.empty_dir());
         ASSERT_TRUE(files);
         EXPECT_EQ(ts::read_file(files->at(1)), "bytes of a/../x.png");
         // Removing the first job leaves the second's uploads whole.
         EXPECT_TRUE(store->remove("first"));
         const auto still = store->fetch_uploads(*claimed, h.empty_dir());
         ASSERT_TRUE(still);
         EXPECT_EQ(ts::read_file(still->at(0)), "bytes of b.png");
     }},
    {"the_photosensitivity_check_goes_with_the_job_its_runs_again_and_its_removal",
     [](StoreHarness& h) {
         auto store = h.open();
         JobRecord asked = queued_job("asked", 10);
         asked.photosensitivity = true;
         asked.photosensitivity_rule = "broadcast";
         asked.moving_flash = true;
         h.add(*store, asked);
         h.add(*store, queued_job("plain", 11));
         EXPECT_FALSE(store->find("plain")->photosensitivity);
         // The worker learns it from its claim.
         const auto claimed = store->claim_next(20, lease_ms);
         ASSERT_EQ(claimed->id, "asked");
         EXPECT_TRUE(claimed->photosensitivity);
         EXPECT_EQ(claimed->photosensitivity_rule, "broadcast");
         EXPECT_TRUE(claimed->moving_flash);
         EXPECT_FALSE(claimed->photosensitivity_verdict);
         EXPECT_EQ(store->find("plain")->photosensitivity_rule, "wcag");
         EXPECT_FALSE(store->find("plain")->moving_flash);
         JobOutcome checked = done_outcome(h);
         checked.photosensitivity_verdict = PhotosensitivityVerdict{"extended_fail", 5, 4, 1, 2, 0};
         // As the analyzer writes it, kept byte for byte.
         checked.photosensitivity_document =
             "{\n  \"general\": {\n    \"max_per_second\": 5\n  },\n  \"verdict\": \"fail\"\n}\n";
         ASSERT_TRUE(store->complete("asked", claimed->lease, checked, 30));
         run_next(*store, done_outcome(h), 31);
         EXPECT_EQ(store->find("asked")->photosensitivity_verdict, checked.photosensitivity_verdict);
         EXPECT_EQ(store->photosensitivity_document("asked"), checked.photosensitivity_document);
         EXPECT_FALSE(store->find("plain")->photosensitivity_verdict);
         EXPECT_FALSE(store->photosensitivity_document("plain"));
         EXPECT_FALSE(store->photosensitivity_document("missing"));
         // Lists show whether it was asked for, by which rule, and its verdict.
         for (const JobRecord& listed : store->list(JobQuery{}).jobs) {
             EXPECT_EQ(listed.photosensitivity, listed.id == "asked") << listed.id;
             EXPECT_EQ(listed.photosensitivity_rule, listed.id == "asked" ? "broadcast" : "wcag") << listed.id;
             EXPECT_EQ(listed.photosensitivity_verdict.has_value(), listed.id == "asked") << listed.id;
             if (listed.photosensitivity_verdict) {
                 EXPECT_EQ(*listed.photosensitivity_verdict, *checked.photosensitivity_verdict);
             }
         }
         // A run again asks as the first run did; its verdict comes with its own run.
         JobRecord again;
         again.id = "again";
         again.rerun_of = "asked";
         again.created_ms = 40;
         const auto made = store->rerun(again);
         ASSERT_TRUE(made);
         EXPECT_TRUE(made->photosensitivity);
         EXPECT_EQ(made->photosensitivity_rule, "broadcast");
         EXPECT_TRUE(made->moving_flash);
         EXPECT_FALSE(made->photosensitivity_verdict);
         EXPECT_FALSE(store->photosensitivity_document("again"));
         again.id = "plain again";
         again.rerun_of = "plain";
         EXPECT_FALSE(store->rerun(again)->photosensitivity);
         // A run that fails has no verdict.
         EXPECT_EQ(run_next(*store, failed_outcome("Need at least 2 frames."), 50), "again");
         EXPECT_FALSE(store->find("again")->photosensitivity_verdict);
         EXPECT_TRUE(store->remove("asked"));
         EXPECT_FALSE(store->photosensitivity_document("asked"));
     }},
    {"remove_takes_the_job_with_its_uploads_and_report_but_not_while_it_runs",
     [](StoreHarness& h) {
         auto store = h.open();
         for (const char* id : {"done", "running", "queued"}) {
             h.add(*store, queued_job(id));
         }
         const auto done = store->claim_next(1, lease_ms);
         EXPECT_TRUE(store->complete("done", done->lease, done_outcome(h), 2));
         const auto running = store->claim_next(3, lease_ms);
         EXPECT_TRUE(store->remove("done"));
         EXPECT_FALSE(store->find("done"));
         EXPECT_FALSE(store->report_size("done"));
         EXPECT_EQ(store->read_report("done", 0, 10), "");
         EXPECT_FALSE(store->fetch_uploads(*done, h.empty_dir()));
         EXPECT_FALSE(store->remove("done"));
         EXPECT_THROW(store->remove("running"), JobConflict);
         EXPECT_EQ(store->renew("running", running->lease, 9, {}), LeaseState::Held);
         EXPECT_TRUE(store->remove("queued"));
         EXPECT_FALSE(store->claim_next(4, lease_ms));
         EXPECT_EQ(store->ids(), std::vector<std::string>{"running"});
         JobRecord again;
         again.id = "again";
         again.rerun_of = "done";
         EXPECT_FALSE(store->rerun(again));
     }},
    {"workers_count_every_process_that_beat_lately",
     [](StoreHarness& h) {
         auto store = h.open();
         EXPECT_EQ(store->workers(0).workers, 0u);
         store->beat("a", WorkerCounts{2, 1}, 1000);
         store->beat("b", WorkerCounts{3, 0}, 5000);
         store->beat("a", WorkerCounts{2, 2}, 6000);  // the latest beat counts
         WorkerCounts all = store->workers(4000);
         EXPECT_EQ(all.workers, 5u);
         EXPECT_EQ(all.busy, 2u);
         EXPECT_EQ(store->workers(5500).workers, 2u);  // b was not heard of lately
         store->leave("a");
         all = store->workers(0);
         EXPECT_EQ(all.workers, 3u);
         EXPECT_EQ(all.busy, 0u);
     }},
    {"old_finished_jobs_are_removed_with_their_reports_but_never_unfinished_ones",
     [](StoreHarness& h) {
         auto store = h.open();
         for (const char* id : {"old_done", "old_failed", "new_done", "running", "old_cancelled", "queued"}) {
             h.add(*store, queued_job(id));
         }
         run_next(*store, done_outcome(h), 1000);
         run_next(*store, failed_outcome("x"), 1999);
         run_next(*store, done_outcome(h), 2000);
         store->claim_next(1, lease_ms);  // "running" stays running
         EXPECT_TRUE(store->cancel("old_cancelled", 1500));
         std::vector<std::string> removed = store->remove_finished_before(2000);
         std::sort(removed.begin(), removed.end());
         EXPECT_EQ(removed, (std::vector<std::string>{"old_cancelled", "old_done", "old_failed"}));
         std::vector<std::string> left = store->ids();
         std::sort(left.begin(), left.end());
         EXPECT_EQ(left, (std::vector<std::string>{"new_done", "queued", "running"}));
         EXPECT_FALSE(store->report_size("old_done"));
         EXPECT_EQ(store->read_report("old_done", 0, 100), "");
         EXPECT_TRUE(store->report_size("new_done"));
     }},
    {"news_wakes_a_waiting_worker",
     [](StoreHarness& h) {
         auto store = h.open();
         // Settles whatever a fresh store counts as news (a new listening connection).
         while (store->wait_for_news(200ms)) {
         }
         EXPECT_FALSE(store->wait_for_news(100ms));
         std::atomic<bool> woken{false};
         const auto start = std::chrono::steady_clock::now();
         std::thread waiter([&] { woken = store->wait_for_news(20s); });
         std::this_thread::sleep_for(200ms);
         h.add(*store, queued_job("j"));
         waiter.join();
         EXPECT_TRUE(woken);
         EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
     }},
    {"concurrent_workers_never_claim_the_same_job",
     [](StoreHarness& h) {
         auto store = h.open();
         constexpr int jobs = 60;
         for (int i = 0; i < jobs; ++i) {
             h.add(*store, queued_job("j" + std::to_string(i)));
         }
         std::vector<std::vector<std::string>> claimed(4);
         std::vector<std::thread> workers;
         for (auto& mine : claimed) {
             workers.emplace_back([&store, &mine] {
                 while (auto job = store->claim_next(1, lease_ms)) {
                     mine.push_back(job->id);
                     store->complete(job->id, job->lease, failed_outcome("x"), 2);
                 }
             });
         }
         for (auto& t : workers) {
             t.join();
         }
         std::multiset<std::string> all;
         for (const auto& mine : claimed) {
             all.insert(mine.begin(), mine.end());
         }
         EXPECT_EQ(all.size(), static_cast<std::size_t>(jobs));
         EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), static_cast<std::size_t>(jobs));
     }},
    {"labels_step_name_and_frame_interval_go_with_the_job_its_run_again_and_a_reopening",
     [](StoreHarness& h) {
         const std::map<std::string, std::string> labels = {
             {"build", "2024.05.1"}, {"device", "Pixel 7 \xC3\xA9t\xC3\xA9 = two"}, {"a.b-c_d", "x"}};
         {
             auto store = h.open();
             JobRecord job = queued_job("first", 10);
             job.labels = labels;
             job.config = R"({"step_name": "unlock \u00e9", "operation_type": "normal_swipe"})";
             job.frame_interval_ms = 40;
             h.add(*store, job);
             h.add(*store, queued_job("plain", 11));
             EXPECT_EQ(store->find("first")->labels, labels);
             EXPECT_EQ(store->find("first")->step_name, "unlock \xC3\xA9");
             EXPECT_TRUE(store->find("plain")->labels.empty());
             EXPECT_EQ(store->find("plain")->step_name, "");
             EXPECT_EQ(store->find("plain")->frame_interval_ms, std::nullopt);
             run_next(*store, done_outcome(h), 20);
             JobRecord again;
             again.id = "again";
             again.rerun_of = "first";
             again.created_ms = 30;
             const auto made = store->rerun(again);
             ASSERT_TRUE(made);
             EXPECT_EQ(made->labels, labels);
             EXPECT_EQ(made->step_name, "unlock \xC3\xA9");
             EXPECT_EQ(made->frame_interval_ms, 40);
         }
         auto store = h.open();
         for (const char* id : {"first", "again"}) {
             SCOPED_TRACE(id);
             EXPECT_EQ(store->find(id)->labels, labels);
             EXPECT_EQ(store->find(id)->step_name, "unlock \xC3\xA9");
             EXPECT_EQ(store->find(id)->frame_interval_ms, 40);
         }
         // The list carries them too, and a removed job's labels go with it.
         const JobPage page = store->list(JobQuery{});
         ASSERT_EQ(page.jobs.size(), 3u);
         EXPECT_EQ(page.jobs[0].labels, labels);
         EXPECT_TRUE(page.jobs[1].labels.empty());
         EXPECT_TRUE(store->remove("first"));
         JobQuery by_build;
         by_build.labels = {{"build", "2024.05.1"}};
         const JobPage left = store->list(by_build);
         ASSERT_EQ(left.total, 1u);
         EXPECT_EQ(left.jobs[0].id, "again");
     }},
    {"label_and_step_name_filters_combine_with_status_name_and_paging",
     [](StoreHarness& h) {
         auto store = h.open();
         // j00..j11: build b0, b1, b2 in turn; device even or odd; step "unlock" every fourth
         // from j00, "swipe" every fourth from j01, else none. jx's build holds LIKE's wildcard.
         for (int i = 0; i < 12; ++i) {
             char id[8];
             std::snprintf(id, sizeof id, "j%02d", i);
             JobRecord job = queued_job(id, i);
             job.name = std::string("rec-") + id;
             job.labels = {{"build", "b" + std::to_string(i % 3)}, {"device", i % 2 == 0 ? "even" : "odd"}};
             if (i % 4 == 0) {
                 job.config = R"({"step_name": "unlock"})";
             } else if (i % 4 == 1) {
                 job.config = R"({"step_name": "swipe"})";
             }
             h.add(*store, job);
         }
         JobRecord wild = queued_job("jx", 12);
         wild.name = "rec-jx";
         wild.labels = {{"build", "b_"}, {"device", "even"}};
         h.add(*store, wild);
         for (int i = 0; i < 4; ++i) {
             run_next(*store, done_outcome(h), 100);  // j00 to j03
         }
         struct Filter {
             const char* what;
             JobQuery query;
             std::size_t total;
             std::vector<std::string> expected;
         };
         const auto query = [](std::vector<std::pair<std::string, std::string>> labels,
                               std::optional<std::string> step = std::nullopt, std::size_t offset = 0,
                               std::size_t limit = 50, std::optional<JobStatus> status = std::nullopt,
                               std::string name = "") {
             JobQuery q{status, std::move(name), offset, limit};
             q.labels = std::move(labels);
             q.step_name = std::move(step);
             return q;
         };
         const std::vector<Filter> filters = {
             {"one label", query({{"build", "b0"}}), 4, {"j09", "j06", "j03", "j00"}},
             {"every label must match", query({{"build", "b0"}, {"device", "odd"}}), 2, {"j09", "j03"}},
             {"a value is matched whole, not as a pattern", query({{"build", "b_"}}), 1, {"jx"}},
             {"no job has that value", query({{"build", "b9"}}), 0, {}},
             {"a key no job has", query({{"colour", "b0"}}), 0, {}},
             {"a value of another key", query({{"device", "b0"}}), 0, {}},
             {"a page of a label's jobs", query({{"device", "even"}}, std::nullopt, 2, 2), 7, {"j08", "j06"}},
             {"the last page", query({{"device", "even"}}, std::nullopt, 6, 2), 7, {"j00"}},
             {"step name", query({}, "unlock"), 3, {"j08", "j04", "j00"}},
             {"step name and label", query({{"build", "b1"}}, "swipe"), 1, {"j01"}},
             {"no step name", query({{"build", "b2"}}, ""), 2, {"j11", "j02"}},
             {"status and label", query({{"build", "b0"}}, std::nullopt, 0, 50, JobStatus::Done), 2, {"j03", "j00"}},
             {"name and label", query({{"device", "odd"}}, std::nullopt, 0, 50, std::nullopt, "rec-j1"), 1, {"j11"}},
         };
         for (const Filter& f : filters) {
             SCOPED_TRACE(f.what);
             const JobPage page = store->list(f.query);
             EXPECT_EQ(page.total, f.total);
             std::vector<std::string> ids;
             for (const JobRecord& job : page.jobs) {
                 ids.push_back(job.id);
             }
             EXPECT_EQ(ids, f.expected);
         }
     }},
    {"the_overview_counts_the_jobs_of_a_range_by_step_or_label_and_split",
     [](StoreHarness& h) {
         auto store = h.open();
         constexpr int64_t day = 86400000;
         struct Made {
             const char* id;
             int64_t created_ms;
             const char* step;  // nullptr: no configuration
             std::map<std::string, std::string> labels;
         };
         // Added, then run in this order (the queue runs oldest added first); g stays queued.
         const std::vector<Made> made = {
             {"a", 10 * day + 1, "unlock", {{"build", "1"}, {"device", "x"}}},
             {"b", 10 * day + 2, "unlock", {{"build", "1"}, {"device", "y"}}},
             {"c", 11 * day + 5, "unlock", {{"build", "2"}, {"device", "x"}}},
             {"d", 11 * day + 6, "swipe", {{"build", "2"}}},
             {"e", 12 * day, "swipe", {{"device", "x"}}},
             {"f", 9 * day, nullptr, {{"build", "1"}}},
             {"g", 12 * day + 1, "unlock", {{"build", "2"}}},
         };
         for (const Made& m : made) {
             JobRecord job = queued_job(m.id, m.created_ms);
             job.name = std::string("job ") + m.id;
             if (m.step != nullptr) {
                 job.config = std::string(R"({"step_name": ")") + m.step + "\"}";
             }
             job.labels = m.labels;
             h.add(*store, job);
         }
         const auto done_with = [&h](const std::vector<std::string>& types) {
             JobOutcome outcome = done_outcome(h);
             nlohmann::json findings = nlohmann::json::array();
             for (const std::string& type : types) {
                 findings.push_back({{"flash_type", type}, {"start_time_ms", 1}});
             }
             outcome.result = nlohmann::json{{"findings", findings}, {"input_type", "video"}, {"version", 1}}.dump();
             outcome.findings = static_cast<int64_t>(types.size());
             return outcome;
         };
         JobOutcome a = done_with({"stable_white_trans", "stable_white_trans", "motional_swipe_pure"});
         a.photosensitivity_verdict = PhotosensitivityVerdict{"fail", 5, 0, std::nullopt, std::nullopt, 1};
         EXPECT_EQ(run_next(*store, a, 1), "a");
         // A warning is no failure; extended flashing (broadcast rule) is.
         JobOutcome b = done_with({});
         b.photosensitivity_verdict = PhotosensitivityVerdict{"pass_with_warning", 5, 0, 1, 0, 0};
         JobOutcome e = done_with({"motional_swipe_pure"});
         e.photosensitivity_verdict = PhotosensitivityVerdict{"extended_fail", 5, 0, 0, 1, 0};
         EXPECT_EQ(run_next(*store, b, 1), "b");
         EXPECT_EQ(run_next(*store, done_with({"stable_video"}), 1), "c");
         EXPECT_EQ(run_next(*store, failed_outcome("broken"), 1), "d");
         EXPECT_EQ(run_next(*store, e, 1), "e");
         EXPECT_EQ(run_next(*store, done_with({"stable_content"}), 1), "f");

         // One line per group: what the overview holds, to compare at a glance.
         const auto lines = [&store](const OverviewQuery& query) {
             std::vector<std::string> out;
             for (const OverviewGroup& g : store->overview(query)) {
                 std::string line = g.group.value_or("-") + "|" + g.split.value_or("-") + ": " +
                                    std::to_string(g.jobs) + " jobs, " + std::to_string(g.done) + " done, " +
                                    std::to_string(g.failed) + " failed, " + std::to_string(g.with_findings) +
                                    " with findings, " + std::to_string(g.photosensitivity_fails) + " PSE fails";
                 line += g.findings_by_type.empty() ? "" : ";";
                 for (const auto& [type, n] : g.findings_by_type) {
                     line += " " + type + "=" + std::to_string(n);
                 }
                 line += "; first " + (g.first_with_findings ? g.first_with_findings->id : "-") + " latest " +
                         (g.latest_with_findings ? g.latest_with_findings->id : "-") + "; days";
                 for (const auto& [d, n] : g.with_findings_by_day) {
                     line += " " + std::to_string(d) + "=" + std::to_string(n);
                 }
                 out.push_back(line);
             }
             return out;
         };
         struct Case {
             const char* what;
             OverviewQuery query;
             std::vector<std::string> expected;
         };
         const std::vector<Case> table = {
             {"by step name, from day 10",
              {10 * day, std::nullopt, std::nullopt},
              {"swipe|-: 2 jobs, 1 done, 1 failed, 1 with findings, 1 PSE fails; motional_swipe_pure=1; first e "
               "latest e; days 12=1",
               "unlock|-: 4 jobs, 3 done, 0 failed, 2 with findings, 1 PSE fails; motional_swipe_pure=1 "
               "stable_video=1 stable_white_trans=2; first a latest c; days 10=1 11=1"}},
             {"by step name, all jobs (f has no step name)",
              {std::nullopt, std::nullopt, std::nullopt},
              {"|-: 1 jobs, 1 done, 0 failed, 1 with findings, 0 PSE fails; stable_content=1; first f latest f; days 9=1",
               "swipe|-: 2 jobs, 1 done, 1 failed, 1 with findings, 1 PSE fails; motional_swipe_pure=1; first e "
               "latest e; days 12=1",
               "unlock|-: 4 jobs, 3 done, 0 failed, 2 with findings, 1 PSE fails; motional_swipe_pure=1 "
               "stable_video=1 stable_white_trans=2; first a latest c; days 10=1 11=1"}},
             {"by a label, jobs without it last",
              {10 * day, "build", std::nullopt},
              {"1|-: 2 jobs, 2 done, 0 failed, 1 with findings, 1 PSE fails; motional_swipe_pure=1 "
               "stable_white_trans=2; first a latest a; days 10=1",
               "2|-: 3 jobs, 1 done, 1 failed, 1 with findings, 0 PSE fails; stable_video=1; first c latest c; days 11=1",
               "-|-: 1 jobs, 1 done, 0 failed, 1 with findings, 1 PSE fails; motional_swipe_pure=1; first e latest e; "
               "days 12=1"}},
             {"by step name split by a label",
              {10 * day, std::nullopt, "device"},
              {"swipe|x: 1 jobs, 1 done, 0 failed, 1 with findings, 1 PSE fails; motional_swipe_pure=1; first e "
               "latest e; days 12=1",
               "swipe|-: 1 jobs, 0 done, 1 failed, 0 with findings, 0 PSE fails; first - latest -; days",
               "unlock|x: 2 jobs, 2 done, 0 failed, 2 with findings, 1 PSE fails; motional_swipe_pure=1 "
               "stable_video=1 stable_white_trans=2; first a latest c; days 10=1 11=1",
               "unlock|y: 1 jobs, 1 done, 0 failed, 0 with findings, 0 PSE fails; first - latest -; days",
               "unlock|-: 1 jobs, 0 done, 0 failed, 0 with findings, 0 PSE fails; first - latest -; days"}},
             {"a range with no jobs", {13 * day, "build", "device"}, {}},
         };
         for (const Case& c : table) {
             SCOPED_TRACE(c.what);
             EXPECT_EQ(lines(c.query), c.expected);
         }
         const auto groups = store->overview({10 * day, std::nullopt, std::nullopt});
         ASSERT_EQ(groups.size(), 2u);
         ASSERT_TRUE(groups[1].first_with_findings);
         EXPECT_EQ(groups[1].first_with_findings->name, "job a");
         EXPECT_EQ(groups[1].first_with_findings->created_ms, 10 * day + 1);
         // A removed job's labels and findings leave the overview with it.
         EXPECT_TRUE(store->remove("a"));
         EXPECT_EQ(lines({10 * day, "build", std::nullopt}).front(),
                   "1|-: 1 jobs, 1 done, 0 failed, 0 with findings, 0 PSE fails; first - latest -; days");
     }},
};

struct Param {
    const Factory* factory;
    const StoreCase* store_case;
};

class JobStoreContract : public ::testing::TestWithParam<Param> {};

TEST_P(JobStoreContract, Holds) {
    const auto harness = GetParam().factory->make();
    GetParam().store_case->run(*harness);
}

std::vector<Param> all_params() {
    std::vector<Param> params;
    for (const Factory& f : factories) {
        for (const StoreCase& c : cases) {
            params.push_back({&f, &c});
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Stores, JobStoreContract, ::testing::ValuesIn(all_params()),
                         [](const ::testing::TestParamInfo<Param>& param_info) {
                             return std::string(param_info.param.factory->name) + "_" + param_info.param.store_case->name;
                         });

// A database as an earlier release left it (schema version 2), with a finished job and a
// queued one, is carried over: the jobs keep every field and get their name and number of
// findings, and ran no photosensitivity check; the new statuses and the check can be stored.
TEST(SqliteJobStore, ADatabaseOfTheReleaseBeforeIsCarriedOver) {
    ts::TempDir dir;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "jobs.sqlite").c_str(), &db), SQLITE_OK);
        const char* old_schema = R"sql(
CREATE TABLE jobs (
    seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE,
    status TEXT NOT NULL CHECK (status IN ('queued', 'running', 'done', 'failed')),
    input_kind TEXT NOT NULL, uploads TEXT NOT NULL, config TEXT, created_ms INTEGER NOT NULL,
    started_ms INTEGER, finished_ms INTEGER, attempts INTEGER NOT NULL DEFAULT 0,
    reason TEXT NOT NULL DEFAULT '', error TEXT NOT NULL DEFAULT '', result TEXT,
    has_report INTEGER NOT NULL DEFAULT 0, lease TEXT, lease_until_ms INTEGER);
INSERT INTO jobs (id, status, input_kind, uploads, created_ms, started_ms, finished_ms, attempts, reason, result)
    VALUES ('old', 'done', 'video', '["rec.mp4"]', 10, 11, 12, 1, 'finished',
            '{"findings":[{"flash_type":"a"},{"flash_type":"b"}],"input_type":"video","version":1}');
INSERT INTO jobs (id, status, input_kind, uploads, created_ms) VALUES ('waiting', 'queued', 'dir_files', '["a.png","b.png"]', 20);
PRAGMA user_version = 2;
)sql";
        ASSERT_EQ(sqlite3_exec(db, old_schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    auto store = open_sqlite_job_store(dir.path());
    const auto old = store->find("old");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->status, JobStatus::Done);
    EXPECT_EQ(old->name, "rec.mp4");
    EXPECT_EQ(old->findings, 2);
    EXPECT_EQ(old->finished_ms, 12);
    EXPECT_TRUE(old->result);
    EXPECT_FALSE(old->photosensitivity);
    EXPECT_FALSE(old->photosensitivity_verdict);
    EXPECT_FALSE(store->photosensitivity_document("old"));
    EXPECT_EQ(old->photosensitivity_rule, "wcag");
    EXPECT_FALSE(old->moving_flash);
    // Its uploads were removed when it ended, as that release did: it cannot run again.
    JobRecord again;
    again.id = "again";
    again.rerun_of = "old";
    EXPECT_THROW(store->rerun(again), JobConflict);
    // The queued job lost its uploads too (none were written here): it failed at the start.
    EXPECT_EQ(store->find("waiting")->status, JobStatus::Failed);
    JobRecord fresh;
    fresh.id = "fresh";
    fresh.input_kind = "video";
    fresh.uploads = {"v.mp4"};
    fresh.created_ms = 30;
    fresh.photosensitivity = true;
    ts::write_file(dir / "v.mp4", "v");
    store->add(fresh, {dir / "v.mp4"});
    EXPECT_TRUE(store->find("fresh")->photosensitivity);
    EXPECT_TRUE(store->cancel("fresh", 40));
    EXPECT_EQ(store->find("fresh")->status, JobStatus::Cancelled);
    EXPECT_EQ(store->list(JobQuery{}).jobs.front().id, "fresh");  // numbered after the old ones
}

// What a store of the release before labels (tests/web/fixtures: a video job with a step
// configuration and one finding, one that ran the photosensitivity check) holds once it is
// opened by this one: its step names and findings by type, no labels, and room for new ones.
void check_store_before_labels(JobStore& store, const std::string& with_finding, const std::string& with_check,
                               const fs::path& files) {
    const auto found = store.find(with_finding);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->status, JobStatus::Done);
    EXPECT_EQ(found->name, "unlock-run");
    EXPECT_EQ(found->step_name, "Swipe left from Inbox to Archive");
    EXPECT_TRUE(found->labels.empty());
    EXPECT_EQ(found->findings, 1);
    const auto checked = store.find(with_check);
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->step_name, "");
    ASSERT_TRUE(checked->photosensitivity_verdict);
    EXPECT_EQ(checked->photosensitivity_verdict->verdict, "pass");
    // Judged by WCAG, the only rule then, with windows not yet counted.
    EXPECT_EQ(checked->photosensitivity_rule, "wcag");
    EXPECT_FALSE(checked->photosensitivity_verdict->failing_windows);
    EXPECT_FALSE(checked->moving_flash);

    const auto groups = store.overview(OverviewQuery{});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].group, "");
    EXPECT_EQ(groups[0].jobs, 1);
    EXPECT_EQ(groups[0].with_findings, 0);
    EXPECT_EQ(groups[1].group, "Swipe left from Inbox to Archive");
    EXPECT_EQ(groups[1].with_findings, 1);
    EXPECT_EQ(groups[1].findings_by_type, (std::map<std::string, int64_t>{{"motional_swipe_pure", 1}}));
    ASSERT_TRUE(groups[1].latest_with_findings);
    EXPECT_EQ(groups[1].latest_with_findings->id, with_finding);

    JobRecord again;
    again.id = "again";
    again.rerun_of = with_finding;
    again.created_ms = found->created_ms + 1;
    const auto made = store.rerun(again);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->step_name, "Swipe left from Inbox to Archive");
    JobRecord fresh;
    fresh.id = "fresh";
    fresh.input_kind = "video";
    fresh.uploads = {"v.mp4"};
    fresh.created_ms = found->created_ms + 2;
    fresh.labels = {{"build", "7"}};
    ts::write_file(files / "v.mp4", "v");
    store.add(fresh, {files / "v.mp4"});
    JobQuery by_label;
    by_label.labels = {{"build", "7"}};
    EXPECT_EQ(store.list(by_label).jobs.at(0).id, "fresh");
    JobQuery by_step;
    by_step.step_name = "Swipe left from Inbox to Archive";
    EXPECT_EQ(store.list(by_step).total, 2u);
}

std::string fixture_sql(const char* name) { return ts::read_file(fs::path(WEB_TEST_FIXTURES) / name); }

TEST(SqliteJobStore, ADataDirectoryOfTheReleaseBeforeLabelsIsCarriedOver) {
    ts::TempDir dir;
    ts::TempDir files;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "jobs.sqlite").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, fixture_sql("sqlite_jobs_v4.sql").c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        // The uploads beside the database, as that release kept them.
        const DataDir layout(dir.path());
        for (const char* id : {"321ced967196b2266f2468fe59b7bd02", "cc488a8eb88677893e1757eef885c443"}) {
            fs::create_directories(layout.uploads_dir(id));
            ts::write_file(layout.upload_file(id, 0), "video bytes");
        }
    }
    auto store = open_sqlite_job_store(dir.path());
    check_store_before_labels(*store, "321ced967196b2266f2468fe59b7bd02", "cc488a8eb88677893e1757eef885c443",
                              files.path());
}

TEST(PostgresJobStore, ADatabaseOfTheReleaseBeforeLabelsIsCarriedOver) {
    web_test::PgDatabase database;
    database.query(fixture_sql("postgres_jobs_v3.sql"));
    ts::TempDir files;
    PostgresSettings settings;
    settings.url = database.url();
    settings.retry = 5s;
    auto store = open_postgres_job_store(settings);
    EXPECT_EQ(database.query("SELECT version FROM glimmerscan_schema"), std::vector<std::string>{"6"});
    check_store_before_labels(*store, "89be3a162c26349b0ec0440da46295f4", "afe3ac3692ea6c908acce70982f74c59",
                              files.path());
}

TEST(SqliteJobStore, RefusesAFileThatIsNotADatabase) {
    ts::TempDir dir;
    ts::write_file(dir / "jobs.sqlite", std::string(4096, 'x'));
    EXPECT_THROW(open_sqlite_job_store(dir.path()), StoreError);
}

}  // namespace
