// What only the PostgreSQL store has to do beyond the shared contract: make and guard its
// schema when several processes start at once, keep the password out of every message,
// and carry on across a restart of the server.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pg_server.hpp"
#include "test_support.hpp"
#include "web/postgres_job_store.hpp"

namespace {

using namespace web;
using namespace std::chrono_literals;
namespace ts = testing_support;
using web_test::PgServer;

std::unique_ptr<JobStore> open_store(const std::string& url, std::chrono::milliseconds retry = 30s) {
    PostgresSettings settings;
    settings.url = url;
    settings.retry = retry;
    return open_postgres_job_store(settings);
}

JobRecord queued_job(const std::string& id) {
    JobRecord job;
    job.id = id;
    job.input_kind = "video";
    job.uploads = {"v.mp4"};
    job.created_ms = 1;
    return job;
}

void add(JobStore& store, const JobRecord& job) {
    ts::TempDir dir;
    ts::write_file(dir / "v.mp4", "video bytes");
    store.add(job, {dir / "v.mp4"});
}

// The text of what `open` throws, or a note that it threw nothing.
template <typename Open>
std::string failure_of(Open open) {
    try {
        open();
    } catch (const StoreError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(PostgresJobStore, SchemaIsMadeOnceWhenManyProcessesStartTogetherAndKeptByLaterStarts) {
    PgServer server;
    std::vector<std::thread> starts;
    std::atomic<int> opened{0};
    for (int i = 0; i < 6; ++i) {
        starts.emplace_back([&] {
            try {
                open_store(server.url());
                ++opened;
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
    }
    for (std::thread& t : starts) {
        t.join();
    }
    EXPECT_EQ(opened, 6);
    EXPECT_EQ(server.query("SELECT version FROM glimmerscan_schema"), std::vector<std::string>{"6"});
    {
        auto store = open_store(server.url());
        add(*store, queued_job("kept"));
    }
    // A later start (a new release on the same database) finds its jobs as they were.
    auto store = open_store(server.url());
    ASSERT_TRUE(store->find("kept"));
    EXPECT_EQ(store->find("kept")->uploads, std::vector<std::string>{"v.mp4"});
    EXPECT_EQ(server.query("SELECT count(*) FROM glimmerscan_schema"), std::vector<std::string>{"1"});
}

// A database of an earlier release (schema version 1): the update adds what is new, gives
// finished jobs their name and number of findings and no photosensitivity check, and can run
// again.
TEST(PostgresJobStore, ADatabaseOfTheReleaseBeforeIsCarriedOver) {
    PgServer server;
    {
        auto store = open_store(server.url());
        add(*store, queued_job("old"));
        const auto job = store->claim_next(5, 1000);
        JobOutcome outcome;
        outcome.done = true;
        outcome.reason = "finished";
        outcome.result = R"({"findings":[{"flash_type":"a"},{"flash_type":"b"}],"input_type":"video","version":1})";
        ASSERT_TRUE(store->complete("old", job->lease, outcome, 6));
    }
    // As version 1 left it: no name, no count, the old status constraint, no check.
    server.query("UPDATE jobs SET name = '', findings = NULL");
    server.query("ALTER TABLE jobs DROP CONSTRAINT jobs_status_check");
    server.query("ALTER TABLE jobs ADD CONSTRAINT jobs_status_check CHECK (status IN ('queued', 'running', 'done', 'failed'))");
    for (const char* column : {"photosensitivity", "photosensitivity_verdict", "photosensitivity_general_max",
                               "photosensitivity_red_max", "photosensitivity_document"}) {
        server.query(std::string("ALTER TABLE jobs DROP COLUMN ") + column);
    }
    server.query("UPDATE glimmerscan_schema SET version = 1");
    auto store = open_store(server.url());
    EXPECT_EQ(server.query("SELECT version FROM glimmerscan_schema"), std::vector<std::string>{"6"});
    const auto old = store->find("old");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->name, "v.mp4");
    EXPECT_EQ(old->findings, 2);
    EXPECT_FALSE(old->photosensitivity);
    EXPECT_FALSE(old->photosensitivity_verdict);
    EXPECT_EQ(old->photosensitivity_rule, "wcag");
    EXPECT_FALSE(old->moving_flash);
    EXPECT_FALSE(store->photosensitivity_document("old"));
    JobRecord fresh = queued_job("fresh");
    fresh.photosensitivity = true;
    add(*store, fresh);
    EXPECT_TRUE(store->find("fresh")->photosensitivity);
    EXPECT_TRUE(store->cancel("fresh", 7));
    EXPECT_EQ(store->find("fresh")->status, JobStatus::Cancelled);
}

TEST(PostgresJobStore, ADatabaseOfANewerReleaseIsRefusedAndLeftAlone) {
    PgServer server;
    open_store(server.url());
    server.query("UPDATE glimmerscan_schema SET version = 7");
    const std::string message = failure_of([&] { open_store(server.url()); });
    EXPECT_NE(message.find("schema version 7"), std::string::npos) << message;
    EXPECT_EQ(server.query("SELECT version FROM glimmerscan_schema"), std::vector<std::string>{"7"});
}

TEST(PostgresJobStore, NoMessageShowsThePasswordOrTheUrl) {
    PgServer server;
    const std::string wrong = "postgresql://glimmerscan:Wr0ng-Pa55@127.0.0.1:" + std::to_string(server.port()) + "/jobs";
    struct Case {
        const char* what;
        std::string url;
        std::string secret;
        std::chrono::milliseconds retry;
    };
    const std::vector<Case> cases = {
        // Refused at once although the store would try for long: trying again cannot help.
        {"wrong password", wrong, "Wr0ng-Pa55", 60s},
        {"malformed URL", "postgresql://glimmerscan:S3cret-X@127.0.0.1:notaport/jobs", "S3cret-X", 500ms},
        {"server down", "postgresql://glimmerscan:" + std::string(PgServer::password) + "@127.0.0.1:" +
                            std::to_string(web_test::free_loopback_port()) + "/jobs",
         PgServer::password, 500ms},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const std::string message = failure_of([&] { open_store(c.url, c.retry); });
        EXPECT_NE(message, "(no error)") << c.what;
        EXPECT_EQ(message.find(c.secret), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(message.find(c.url), std::string::npos) << c.what << ": " << message;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << c.what;
    }
    const std::string label = database_label(server.url());
    EXPECT_EQ(label, "postgresql://glimmerscan@127.0.0.1:" + std::to_string(server.port()) + "/jobs");
    // The start-up warning about a password in the URL, wherever the URL puts it.
    for (const auto& [url, holds] : std::vector<std::pair<std::string, bool>>{
             {server.url(), true},
             {"postgresql://glimmerscan@127.0.0.1/jobs", false},
             {"postgresql://127.0.0.1/jobs?password=x", true},
             {"postgresql://", false}}) {
        EXPECT_EQ(url_holds_password(url), holds) << url;
    }
}

TEST(PostgresJobStore, CallsWaitForARestartingServerAndNewsFlowsAgainAfterIt) {
    PgServer server;
    auto listener = open_store(server.url());
    auto other = open_store(server.url());
    while (listener->wait_for_news(300ms)) {
    }
    add(*other, queued_job("before"));

    server.stop();
    std::thread restart([&] {
        std::this_thread::sleep_for(1500ms);
        server.start();
    });
    // Blocks while the server is down, then answers from the restarted server.
    const auto job = other->find("before");
    restart.join();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->status, JobStatus::Queued);

    // The listening connection is replaced: what happened meanwhile counts as news, and new
    // jobs of other processes are heard again.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool heard = false;
    while (!heard && std::chrono::steady_clock::now() < deadline) {
        heard = listener->wait_for_news(500ms);
    }
    EXPECT_TRUE(heard);
    while (listener->wait_for_news(300ms)) {
    }
    std::atomic<bool> woken{false};
    std::thread waiter([&] { woken = listener->wait_for_news(15s); });
    std::this_thread::sleep_for(200ms);
    add(*other, queued_job("after"));
    waiter.join();
    EXPECT_TRUE(woken);
    const auto claimed = listener->claim_next(2, 1000);
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->id, "before");
}

}  // namespace
