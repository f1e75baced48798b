// The real glimmerscan-web stopped in the middle of its work: killed outright, or asked to
// stop with SIGTERM. Jobs survive, interrupted ones run again, nothing is left behind.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "web_fixtures.hpp"
#include "web_service.hpp"

namespace {

using namespace web_test;
using namespace std::chrono_literals;

bool is_running(const json& job) { return job["status"] == "running"; }

// Sends the head of a multipart upload and then nothing more, like a client on a dead link.
class StalledUpload {
public:
    explicit StalledUpload(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot connect";
            return;
        }
        const std::string head =
            "POST /api/jobs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=B\r\n"
            "Content-Length: 1000000\r\n\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"files\"; filename=\"part.png\"\r\n\r\n" +
            std::string(5000, 'p');
        EXPECT_EQ(::send(fd_, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    }
    ~StalledUpload() { ::close(fd_); }
    StalledUpload(const StalledUpload&) = delete;
    StalledUpload& operator=(const StalledUpload&) = delete;

private:
    int fd_ = -1;
};

class ServiceRestart : public ::testing::Test {
protected:
    fs::path data() const { return dir_ / "data"; }

    std::string submit_video(const WebService& service) {
        httplib::Client c = service.client();
        const auto res = c.Post("/api/jobs", httplib::MultipartFormDataItems{
                                                 part("input_kind", "video"),
                                                 part("files", ts::read_file(sample_video()), "sample.mp4")});
        EXPECT_TRUE(res && res->status == 201);
        return res ? json::parse(res->body)["job_id"].get<std::string>() : "";
    }

    json analyzer_result() {
        return analyzer_document(
            {"--type", "video", "--input", sample_video().string(), "--config", sample_config().string()});
    }

    ts::TempDir dir_;
};

TEST_F(ServiceRestart, KilledServiceRunsInterruptedJobAgainAndLosesNothing) {
    const fs::path pids = dir_ / "pids";
    const fs::path slow = analyzer_script(dir_.path(), "slow.sh",
                                          "echo $$ >> '" + pids.string() + "'\nsleep 2\nexec \"$REAL\" \"$@\"");
    const std::vector<std::string> args = {"--analyzer", slow.string(), "--workers", "1",
                                           "--config", sample_config().string()};
    std::string running_id;
    std::string waiting_id;
    {
        WebService first(data(), args);
        running_id = submit_video(first);
        waiting_id = submit_video(first);
        ASSERT_TRUE(is_running(wait_for_job(first, running_id, is_running, 60s)));
        StalledUpload stalled(first.port());
        // Wait until the analysis has started and the cut-off upload has its directory among
        // the submissions being received.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        ASSERT_TRUE(wait_for_content(pids));
        while (fs::is_empty(data() / "incoming") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_FALSE(fs::is_empty(data() / "incoming"));
        first.kill_hard();
    }
    // The analysis went down with the service.
    const pid_t analyzer = std::stoi(ts::read_file(pids));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (process_running(analyzer) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(process_running(analyzer));

    WebService second(data(), args);
    const json expected = analyzer_result();
    for (const std::string& id : {running_id, waiting_id}) {
        const json job = wait_until_ended(second, id);
        EXPECT_EQ(job["status"], "done") << job.dump(2);
        EXPECT_EQ(job["result"], expected);
    }
    EXPECT_EQ(get_json(second, "/api/jobs/" + running_id)["attempts"], 2);
    EXPECT_EQ(get_json(second, "/api/jobs/" + waiting_id)["attempts"], 1);
    // The cut-off upload and every working directory are gone; the jobs keep their uploads
    // for a run again.
    EXPECT_EQ(job_files_after_end(data()), std::vector<std::string>{});
    for (const std::string& id : {running_id, waiting_id}) {
        EXPECT_TRUE(fs::is_regular_file(data() / "jobs" / id / "uploads" / "000000")) << id;
    }
    EXPECT_EQ(get_json(second, "/api/jobs?limit=10")["jobs"].size(), 2u);
}

TEST_F(ServiceRestart, SigtermQueuesAgainWhatCannotFinishInTheGraceTime) {
    const fs::path pids = dir_ / "pids";
    const fs::path stuck =
        analyzer_script(dir_.path(), "stuck.sh", "echo $$ >> '" + pids.string() + "'\nexec sleep 60");
    std::string id;
    {
        WebService first(data(), {"--analyzer", stuck.string(), "--shutdown-grace", "0", "--config",
                                  sample_config().string()});
        id = submit_video(first);
        ASSERT_TRUE(is_running(wait_for_job(first, id, is_running, 60s)));
        ASSERT_TRUE(wait_for_content(pids));
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(first.terminate(), 0) << first.err();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    }
    EXPECT_FALSE(process_running(std::stoi(ts::read_file(pids))));

    // The job keeps the configuration it was submitted with.
    WebService second(data());
    const json job = wait_until_ended(second, id);
    EXPECT_EQ(job["status"], "done");
    // The attempt the service broke off itself is not counted against the job.
    EXPECT_EQ(job["attempts"], 1);
    EXPECT_EQ(job["result"], analyzer_result());
}

TEST_F(ServiceRestart, SigtermLetsARunningAnalysisFinish) {
    const fs::path slow = analyzer_script(dir_.path(), "slow.sh", "sleep 1\nexec \"$REAL\" \"$@\"");
    std::string id;
    {
        WebService first(data(), {"--analyzer", slow.string(), "--shutdown-grace", "120", "--config",
                                  sample_config().string()});
        id = submit_video(first);
        ASSERT_TRUE(is_running(wait_for_job(first, id, is_running, 60s)));
        EXPECT_EQ(first.terminate(), 0) << first.err();
    }
    // Nothing runs after the restart: the job had ended before the service stopped.
    const fs::path refuse = analyzer_script(dir_.path(), "refuse.sh", "echo 'must not run' >&2\nexit 3");
    WebService second(data(), {"--analyzer", refuse.string()});
    const json job = get_json(second, "/api/jobs/" + id);
    EXPECT_EQ(job["status"], "done") << job.dump(2);
    EXPECT_EQ(job["attempts"], 1);
    EXPECT_EQ(job["result"], analyzer_result());
}

TEST_F(ServiceRestart, FinishedJobsOlderThanKeepDaysAreRemoved) {
    std::string old_id;
    {
        WebService first(data());
        old_id = submit_video(first);
        EXPECT_EQ(wait_until_ended(first, old_id)["status"], "done");
        EXPECT_EQ(first.terminate(), 0);
    }
    std::this_thread::sleep_for(1500ms);
    // 0.00001 days is 0.864 s.
    WebService second(data(), {"--keep-days", "0.00001"});
    int status = 0;
    get_json(second, "/api/jobs/" + old_id, &status);
    EXPECT_EQ(status, 404);
    EXPECT_FALSE(fs::exists(data() / "jobs" / old_id));
    // Jobs finished since are kept until the next sweep.
    const std::string new_id = submit_video(second);
    EXPECT_EQ(wait_until_ended(second, new_id)["status"], "done");
    get_json(second, "/api/jobs/" + new_id, &status);
    EXPECT_EQ(status, 200);
}

TEST(ServiceStart, SecondServiceOnTheSameDataDirectoryIsRefused) {
    ts::TempDir dir;
    WebService first(dir / "data");
    EXPECT_THROW(WebService(dir / "data"), std::runtime_error);
    int status = 0;
    get_json(first, "/api/health", &status);
    EXPECT_EQ(status, 200);
}

}  // namespace
