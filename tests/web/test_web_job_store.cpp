// The job store contract, as a table of cases run against every store implementation.
// A new store adds one row to `factories`; every case then runs against it.

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "web/job_store.hpp"
#include "web/sqlite_job_store.hpp"

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using namespace web;

// Opens a store on a fresh location, and again on the same location (a restart).
class StoreHarness {
public:
    virtual ~StoreHarness() = default;
    virtual std::unique_ptr<JobStore> open() = 0;
};

class SqliteHarness : public StoreHarness {
public:
    std::unique_ptr<JobStore> open() override { return open_sqlite_job_store(dir_ / "jobs.sqlite"); }

private:
    ts::TempDir dir_;
};

struct Factory {
    const char* name;
    std::function<std::unique_ptr<StoreHarness>()> make;
};

const std::vector<Factory> factories = {
    {"sqlite", [] { return std::make_unique<SqliteHarness>(); }},
};

JobRecord queued_job(const std::string& id, int64_t created_ms = 1000) {
    JobRecord job;
    job.id = id;
    job.input_kind = "dir_files";
    job.uploads = {"b.png", "a/../x.png"};
    job.created_ms = created_ms;
    return job;
}

JobOutcome done_outcome() {
    JobOutcome outcome;
    outcome.done = true;
    outcome.reason = "finished";
    outcome.result = R"({"findings":[],"input_type":"list","version":1})";
    outcome.has_report = true;
    return outcome;
}

JobOutcome failed_outcome(const std::string& error) {
    JobOutcome outcome;
    outcome.reason = error;
    outcome.error = error;
    return outcome;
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
         store->add(job);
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
         EXPECT_FALSE(store->find("j2"));
     }},
    {"duplicate_id_is_refused",
     [](StoreHarness& h) {
         auto store = h.open();
         store->add(queued_job("j1"));
         EXPECT_THROW(store->add(queued_job("j1")), StoreError);
     }},
    {"queue_runs_oldest_first_and_counts_who_is_ahead",
     [](StoreHarness& h) {
         auto store = h.open();
         for (const char* id : {"a", "b", "c"}) {
             store->add(queued_job(id));
         }
         EXPECT_EQ(store->queued_ahead("a"), 0u);
         EXPECT_EQ(store->queued_ahead("c"), 2u);
         const auto first = store->claim_next(5000);
         ASSERT_TRUE(first);
         EXPECT_EQ(first->id, "a");
         EXPECT_EQ(first->status, JobStatus::Running);
         EXPECT_EQ(first->attempts, 1);
         EXPECT_EQ(first->started_ms, 5000);
         // A running job is no longer ahead of anyone.
         EXPECT_EQ(store->queued_ahead("c"), 1u);
         EXPECT_EQ(store->counts().queued, 2u);
         EXPECT_EQ(store->counts().running, 1u);
         EXPECT_EQ(store->claim_next(5001)->id, "b");
         EXPECT_EQ(store->claim_next(5002)->id, "c");
         EXPECT_FALSE(store->claim_next(5003));
     }},
    {"completion_records_result_or_error_once",
     [](StoreHarness& h) {
         auto store = h.open();
         store->add(queued_job("ok"));
         store->add(queued_job("bad"));
         // Only a running job can end.
         EXPECT_FALSE(store->complete("ok", done_outcome(), 7000));
         store->claim_next(6000);
         store->claim_next(6000);
         EXPECT_TRUE(store->complete("ok", done_outcome(), 7000));
         EXPECT_TRUE(store->complete("bad", failed_outcome("Need at least 2 frames."), 7001));
         EXPECT_FALSE(store->complete("ok", failed_outcome("late"), 7002));
         const auto ok = store->find("ok");
         EXPECT_EQ(ok->status, JobStatus::Done);
         EXPECT_EQ(ok->result, done_outcome().result);
         EXPECT_TRUE(ok->has_report);
         EXPECT_EQ(ok->finished_ms, 7000);
         const auto bad = store->find("bad");
         EXPECT_EQ(bad->status, JobStatus::Failed);
         EXPECT_EQ(bad->error, "Need at least 2 frames.");
         EXPECT_EQ(bad->reason, "Need at least 2 frames.");
         EXPECT_FALSE(bad->result);
         EXPECT_EQ(store->counts().running, 0u);
     }},
    {"requeue_keeps_the_place_and_can_take_back_the_attempt",
     [](StoreHarness& h) {
         auto store = h.open();
         store->add(queued_job("first"));
         store->add(queued_job("second"));
         store->claim_next(1);
         EXPECT_TRUE(store->requeue("first", /*count_attempt=*/false));
         EXPECT_FALSE(store->requeue("second", false));  // not running
         const auto again = store->claim_next(2);
         EXPECT_EQ(again->id, "first");
         EXPECT_EQ(again->attempts, 1);
         store->requeue("first", /*count_attempt=*/true);
         EXPECT_EQ(store->find("first")->attempts, 1);
         EXPECT_FALSE(store->find("first")->started_ms);
     }},
    {"jobs_survive_reopening_and_interrupted_ones_are_recovered",
     [](StoreHarness& h) {
         {
             auto store = h.open();
             for (const char* id : {"r1", "r2", "waiting", "early"}) {
                 store->add(queued_job(id));
             }
             EXPECT_TRUE(store->fail_queued("early", "gone", 1));
             EXPECT_EQ(store->claim_next(1)->id, "r1");
             EXPECT_EQ(store->claim_next(1)->id, "r2");
             store->requeue("r2", /*count_attempt=*/true);
             EXPECT_EQ(store->claim_next(1)->attempts, 2);  // r2 again
         }
         // Reopened as after a crash: r1 and r2 were running.
         auto store = h.open();
         const Recovery r = store->recover(/*max_attempts=*/2, 9000);
         EXPECT_EQ(r.requeued, std::vector<std::string>{"r1"});
         EXPECT_EQ(r.failed, std::vector<std::string>{"r2"});
         const auto r2 = store->find("r2");
         EXPECT_EQ(r2->status, JobStatus::Failed);
         EXPECT_EQ(r2->finished_ms, 9000);
         EXPECT_NE(r2->reason.find("2 attempts"), std::string::npos);
         EXPECT_EQ(r2->error, r2->reason);
         EXPECT_EQ(store->find("waiting")->status, JobStatus::Queued);
         EXPECT_EQ(store->find("early")->status, JobStatus::Failed);
         EXPECT_EQ(store->find("early")->reason, "gone");
         EXPECT_FALSE(store->fail_queued("r2", "again", 1));  // only queued jobs
         // The interrupted job keeps its place at the head of the queue.
         const auto next = store->claim_next(9001);
         EXPECT_EQ(next->id, "r1");
         EXPECT_EQ(next->attempts, 2);
         EXPECT_EQ(store->counts().queued, 1u);
     }},
    {"recent_lists_newest_first_without_results",
     [](StoreHarness& h) {
         auto store = h.open();
         for (int i = 0; i < 5; ++i) {
             JobRecord job = queued_job("j" + std::to_string(i), 100 + i);
             job.config = "{}";
             store->add(job);
         }
         store->claim_next(1);
         store->complete("j0", done_outcome(), 2);
         const auto recent = store->recent(3);
         ASSERT_EQ(recent.size(), 3u);
         EXPECT_EQ(recent[0].id, "j4");
         EXPECT_EQ(recent[2].id, "j2");
         EXPECT_FALSE(recent[0].config);
         const auto all = store->recent(10);
         ASSERT_EQ(all.size(), 5u);
         EXPECT_EQ(all.back().status, JobStatus::Done);
         EXPECT_FALSE(all.back().result);
         EXPECT_TRUE(all.back().has_report);
     }},
    {"old_finished_jobs_are_removed_but_never_unfinished_ones",
     [](StoreHarness& h) {
         auto store = h.open();
         for (const char* id : {"old_done", "old_failed", "new_done", "running", "queued"}) {
             store->add(queued_job(id));
         }
         store->claim_next(1);
         store->complete("old_done", done_outcome(), 1000);
         store->claim_next(1);
         store->complete("old_failed", failed_outcome("x"), 1999);
         store->claim_next(1);
         store->complete("new_done", done_outcome(), 2000);
         store->claim_next(1);  // "running" stays running
         std::vector<std::string> removed = store->remove_finished_before(2000);
         std::sort(removed.begin(), removed.end());
         EXPECT_EQ(removed, (std::vector<std::string>{"old_done", "old_failed"}));
         std::vector<std::string> left = store->ids();
         std::sort(left.begin(), left.end());
         EXPECT_EQ(left, (std::vector<std::string>{"new_done", "queued", "running"}));
     }},
    {"concurrent_workers_never_claim_the_same_job",
     [](StoreHarness& h) {
         auto store = h.open();
         constexpr int jobs = 60;
         for (int i = 0; i < jobs; ++i) {
             store->add(queued_job("j" + std::to_string(i)));
         }
         std::vector<std::vector<std::string>> claimed(4);
         std::vector<std::thread> workers;
         for (auto& mine : claimed) {
             workers.emplace_back([&store, &mine] {
                 while (auto job = store->claim_next(1)) {
                     mine.push_back(job->id);
                     store->complete(job->id, done_outcome(), 2);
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

TEST(SqliteJobStore, RefusesAFileThatIsNotADatabase) {
    ts::TempDir dir;
    ts::write_file(dir / "jobs.sqlite", std::string(4096, 'x'));
    EXPECT_THROW(open_sqlite_job_store(dir / "jobs.sqlite"), StoreError);
}

}  // namespace
