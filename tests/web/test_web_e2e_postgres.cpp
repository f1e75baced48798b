// The service spread over several processes that share one real PostgreSQL server: an API
// node takes the submissions of the real client, worker nodes run the real analyzer.
// Jobs run exactly once, move to another worker when theirs dies, and survive a restart of
// the database; the password never shows.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pg_server.hpp"
#include "web_fixtures.hpp"
#include "web_service.hpp"

namespace {

using namespace web_test;
using namespace std::chrono_literals;

bool is_running(const json& job) { return job["status"] == "running"; }

// Job ids named by the working directories a worker's analyzer ran in.
std::multiset<std::string> jobs_run(const fs::path& log) {
    std::multiset<std::string> ids;
    if (!fs::exists(log)) {
        return ids;
    }
    std::istringstream lines(ts::read_file(log));
    std::string line;
    while (std::getline(lines, line)) {
        // .../jobs/<id>/work-<attempt>
        const fs::path dir(line);
        ids.insert(dir.parent_path().filename().string());
    }
    return ids;
}

class Cluster : public ::testing::Test {
protected:
    // A node of `role` with its own data directory; every node shares the database.
    std::unique_ptr<WebService> node(const std::string& name, const std::string& role,
                                     std::vector<std::string> args = {}) {
        std::vector<std::string> argv = {"--database", pg_.url(), "--role", role, "--lease-seconds",
                                         std::to_string(lease_seconds_)};
        argv.insert(argv.end(), args.begin(), args.end());
        auto service = std::make_unique<WebService>(dir_ / name, argv);
        nodes_.push_back(service.get());
        return service;
    }

    // An analyzer that notes where it ran (the job's working directory), runs the real one
    // after `delay`, and writes a report of 1.5 MB where it is asked for one.
    fs::path logging_analyzer(const std::string& name, const std::string& delay = "0") {
        return analyzer_script(dir_.path(), name + ".sh",
                               "echo \"$PWD\" >> '" + (dir_ / (name + ".log")).string() + "'\n"
                               "sleep " + delay + "\n"
                               "\"$REAL\" \"$@\" || exit $?\n"
                               "while [ $# -gt 1 ]; do\n"
                               "  if [ \"$1\" = --report ]; then\n"
                               "    { printf '<html>'; head -c 1500000 /dev/zero | tr '\\0' r; printf '</html>'; } > \"$2\"\n"
                               "  fi\n"
                               "  shift\n"
                               "done");
    }

    // Runs the real client on a sequence of the sample's frames; returns its final document.
    // With `skip_health` the client submits at once: the health check rightly answers 503
    // while the database is down, and the submission itself is what must wait.
    json submit_sequence(const WebService& api, int n, int* exit_code = nullptr, bool skip_health = false) {
        std::vector<std::string> argv = {ts::client_bin(), "--url", api.url(), "--mode", "sequence",
                                         "--poll", "0.2", "--timeout", "300", "--quiet",
                                         "-o", (dir_ / ("final" + std::to_string(n) + ".json")).string()};
        if (skip_health) {
            argv.push_back("--skip-health");
        }
        for (const fs::path& f : frames_) {
            argv.push_back(f.string());
        }
        const ts::CommandResult run = ts::run_command(argv);
        if (exit_code != nullptr) {
            *exit_code = run.exit_code;
        }
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        return json::parse(ts::read_file(dir_ / ("final" + std::to_string(n) + ".json")), nullptr, false);
    }

    // Submits the sequence with `clients` real clients at once; their final documents.
    std::vector<json> submit_many(const WebService& api, int clients, int first = 0) {
        std::vector<json> docs(static_cast<std::size_t>(clients));
        std::vector<std::thread> threads;
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] { docs[static_cast<std::size_t>(i)] = submit_sequence(api, first + i); });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        return docs;
    }

    void prepare_frames() {
        frames_ = write_sample_frames(dir_ / "shots", 55, 85);
        std::string list;
        std::map<std::string, std::string> labels;
        for (const fs::path& f : frames_) {
            list += f.string() + "\n";
            labels[f.string()] = f.filename().string();
        }
        ts::write_file(dir_ / "frames.txt", list);
        expected_ = relabelled(analyzer_document({"--type", "list", "--input", (dir_ / "frames.txt").string(),
                                                  "--config", sample_config().string()}),
                               labels);
        ASSERT_FALSE(expected_["findings"].empty());
    }

    // Nothing any node printed holds the database password.
    void expect_no_password_anywhere() {
        for (const WebService* n : nodes_) {
            EXPECT_EQ(n->err().find(PgServer::password), std::string::npos) << n->err();
            EXPECT_EQ(n->out().find(PgServer::password), std::string::npos) << n->out();
        }
    }

    ts::TempDir dir_;
    PgServer pg_;
    int lease_seconds_ = 2;
    std::vector<fs::path> frames_;
    json expected_;
    std::vector<const WebService*> nodes_;
};

TEST_F(Cluster, TwoWorkersAndAnApiNodeRunTwentyJobsEachExactlyOnce) {
    prepare_frames();
    auto api = node("api", "api", {"--config", sample_config().string()});
    auto w1 = node("w1", "worker", {"--workers", "1", "--analyzer", logging_analyzer("w1", "0.2").string()});
    auto w2 = node("w2", "worker", {"--workers", "1", "--analyzer", logging_analyzer("w2", "0.2").string()});

    const std::vector<json> docs = submit_many(*api, 20);
    std::set<std::string> ids;
    for (const json& doc : docs) {
        ASSERT_TRUE(doc.is_object());
        EXPECT_EQ(doc["status"], "done") << doc.dump(2);
        EXPECT_EQ(doc["attempts"], 1);
        EXPECT_EQ(doc["result"], expected_);
        ids.insert(doc["job_id"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), 20u);

    // Every job ran once, on one of the two workers, and both took part.
    const std::multiset<std::string> on_w1 = jobs_run(dir_ / "w1.log");
    const std::multiset<std::string> on_w2 = jobs_run(dir_ / "w2.log");
    std::multiset<std::string> all = on_w1;
    all.insert(on_w2.begin(), on_w2.end());
    EXPECT_EQ(all, std::multiset<std::string>(ids.begin(), ids.end()));
    EXPECT_FALSE(on_w1.empty());
    EXPECT_FALSE(on_w2.empty());

    // Reports are served by the API node from the database; ended jobs keep their uploads
    // for a run again.
    httplib::Client c = api->client();
    const auto report = c.Get("/api/jobs/" + *ids.begin() + "/report");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->status, 200);
    EXPECT_EQ(report->body, "<html>" + std::string(1500000, 'r') + "</html>");
    EXPECT_EQ(pg_.query("SELECT count(DISTINCT job_id) FROM upload_chunks"), std::vector<std::string>{"20"});
    // The API node counts the workers of the whole service.
    const json health = get_json(*api, "/api/health");
    EXPECT_EQ(health["queue_length"], 0);
    EXPECT_EQ(health["workers"], 2);
    // Workers keep nothing of a job once it has ended.
    EXPECT_TRUE(tree(dir_ / "w1" / "jobs").empty());
    EXPECT_TRUE(tree(dir_ / "w2" / "jobs").empty());
    expect_no_password_anywhere();
}

TEST_F(Cluster, AJobOfAKilledWorkerRunsOnTheOtherOnceItsLeaseRunsOut) {
    auto api = node("api", "api", {"--config", sample_config().string()});
    const fs::path pids = dir_ / "pids";
    const fs::path slow = analyzer_script(dir_.path(), "slow.sh",
                                          "echo $$ >> '" + pids.string() + "'\nsleep 30\nexec \"$REAL\" \"$@\"");
    auto doomed = node("doomed", "worker", {"--workers", "1", "--analyzer", slow.string()});
    httplib::Client c = api->client();
    const auto res = c.Post("/api/jobs", httplib::MultipartFormDataItems{
                                             part("input_kind", "video"),
                                             part("files", ts::read_file(sample_video()), "sample.mp4")});
    ASSERT_TRUE(res && res->status == 201);
    const std::string id = json::parse(res->body)["job_id"];
    ASSERT_TRUE(is_running(wait_for_job(*api, id, is_running, 60s)));
    ASSERT_TRUE(wait_for_content(pids));

    // The other worker is idle until the dead one's lease runs out. It also serves requests
    // (role all), as a single machine of a shared database would.
    auto survivor = node("survivor", "all", {"--workers", "1"});
    const auto killed = std::chrono::steady_clock::now();
    doomed->kill_hard();
    const json job = wait_until_ended(*api, id);
    EXPECT_GE(std::chrono::steady_clock::now() - killed, std::chrono::seconds(lease_seconds_) / 2);
    EXPECT_EQ(job["status"], "done") << job.dump(2);
    EXPECT_EQ(job["attempts"], 2);
    EXPECT_EQ(job["result"], analyzer_document({"--type", "video", "--input", sample_video().string(), "--config",
                                                sample_config().string()}));
    EXPECT_NE(survivor->err().find("queued again"), std::string::npos) << survivor->err();
    EXPECT_EQ(get_json(*survivor, "/api/jobs/" + id), job);
    // The dead worker's analysis went with it.
    EXPECT_FALSE(process_running(std::stoi(ts::read_file(pids))));
    EXPECT_EQ(pg_.query("SELECT count(DISTINCT job_id) FROM upload_chunks"), std::vector<std::string>{"1"});
    expect_no_password_anywhere();
}

TEST_F(Cluster, NodesCarryOnAcrossARestartOfTheDatabaseAndLoseNothing) {
    // Longer than the outage: the restart alone sends no job to a second run.
    lease_seconds_ = 10;
    prepare_frames();
    auto api = node("api", "api", {"--config", sample_config().string()});
    auto w1 = node("w1", "worker", {"--workers", "1", "--analyzer", logging_analyzer("w1", "1").string()});
    auto w2 = node("w2", "worker", {"--workers", "1", "--analyzer", logging_analyzer("w2", "1").string()});

    std::vector<json> before;
    std::thread clients([&] { before = submit_many(*api, 6); });
    // Restart while jobs run and others wait.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (get_json(*api, "/api/health")["jobs_running"] == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    pg_.stop();
    // A submission while the database is down waits for it.
    json during;
    std::thread late([&] { during = submit_sequence(*api, 100, nullptr, true); });
    std::this_thread::sleep_for(1500ms);
    pg_.start();
    clients.join();
    late.join();

    before.push_back(during);
    std::set<std::string> ids;
    for (const json& doc : before) {
        ASSERT_TRUE(doc.is_object());
        EXPECT_EQ(doc["status"], "done") << doc.dump(2);
        EXPECT_EQ(doc["attempts"], 1);
        EXPECT_EQ(doc["result"], expected_);
        ids.insert(doc["job_id"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), 7u);
    // And the nodes go on working as before.
    EXPECT_EQ(submit_sequence(*api, 200)["status"], "done");
    EXPECT_EQ(pg_.query("SELECT count(*) FROM jobs WHERE status = 'done'"), std::vector<std::string>{"8"});
    for (const WebService* n : {api.get(), w1.get(), w2.get()}) {
        EXPECT_NE(n->err().find("reachable again"), std::string::npos) << n->err();
    }
    expect_no_password_anywhere();
}

TEST(ClusterOptions, RolesNeedASharedDatabaseAndBadUrlsAreNotRepeated) {
    ts::TempDir dir;
    const ts::CommandResult api_alone =
        ts::run_command({web_bin(), "--role", "api", "--data-dir", (dir / "d").string()});
    EXPECT_EQ(api_alone.exit_code, 2);
    EXPECT_NE(api_alone.err.find("--database"), std::string::npos) << api_alone.err;
    const ts::CommandResult not_a_url =
        ts::run_command({web_bin(), "--database", "host=db password=Hidden-1", "--data-dir", (dir / "d").string()});
    EXPECT_EQ(not_a_url.exit_code, 2);
    EXPECT_EQ(not_a_url.err.find("Hidden-1"), std::string::npos) << not_a_url.err;
    // A database that turns the node away: it does not start, and says why without the password.
    PgServer pg;
    const ts::CommandResult refused = ts::run_command(
        {web_bin(), "--role", "api", "--listen", "127.0.0.1:0", "--data-dir", (dir / "d").string(), "--database",
         "postgresql://glimmerscan:Wrong-Pw-2@127.0.0.1:" + std::to_string(pg.port()) + "/jobs"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("password authentication failed"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("Wrong-Pw-2"), std::string::npos) << refused.err;
}

// A loopback port nothing listens on.
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(ClusterOptions, AStopSignalEndsANodeStillWaitingForItsDatabase) {
    ts::TempDir dir;
    ts::ChildProcess node({web_bin(), "--listen", "127.0.0.1:0", "--data-dir", (dir / "d").string(), "--database",
                           "postgresql://glimmerscan@127.0.0.1:" + std::to_string(closed_port()) + "/jobs"});
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (node.err().find("trying again") == std::string::npos && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(node.err().find("trying again"), std::string::npos) << node.err();
    node.send(SIGTERM);
    // Stopped by the signal, not ended by giving up on the database (status 2).
    EXPECT_EQ(node.wait().shell_status(), 0) << node.err();
    EXPECT_NE(node.err().find("stopped by a signal before the service started"), std::string::npos) << node.err();
    EXPECT_EQ(node.out(), "");
}

}  // namespace
