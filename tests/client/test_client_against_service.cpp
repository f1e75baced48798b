// The real glimmerscan-client against the real glimmerscan-web running the real analyzer:
// the service takes the fields as the client sends them (the configuration decides the
// findings, the name names the job, the check gives a verdict), the limits the client
// checks are ones the service accepts, and the JUnit report of real jobs reads back.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "job_service.hpp"
#include "junit_check.hpp"
#include "repeated_flash_recordings.hpp"

namespace {

using namespace client_test;
namespace jc = client_test::junit_check;

// The service labels jobs once its half of labels has landed; then this turns on the
// checks that labels sent by the client come back in the job document.
constexpr bool service_keeps_labels = true;

// glimmerscan-web of the same build as the client, started on a free loopback port with
// no default configuration, stopped at the end.
class RealService {
public:
    explicit RealService(const fs::path& data_dir, const std::string& analyzer = ts::glimmerscan_bin()) {
        ::signal(SIGPIPE, SIG_IGN);
        const fs::path web = fs::path(ts::client_bin()).parent_path().parent_path() / "web" / "glimmerscan-web";
        if (!fs::exists(web)) {
            throw std::runtime_error("glimmerscan-web is not built: " + web.string());
        }
        std::vector<std::string> argv = {web.string(), "--listen", "127.0.0.1:0", "--data-dir", data_dir.string(),
                                         "--analyzer", analyzer};
        if (testing_support::sanitized_build()) {
            argv.insert(argv.end(), {"--memory-limit-mb", "0"});  // the sanitizer reserves terabytes
        }
        process_ = std::make_unique<ts::ChildProcess>(argv);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const std::string marker = "listening on ";
        for (;;) {
            const std::string out = process_->out();
            const std::size_t at = out.find(marker);
            if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
                url_ = out.substr(at + marker.size(), out.find('\n', at) - at - marker.size());
                return;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("glimmerscan-web did not start: " + process_->err());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~RealService() {
        process_->send(SIGTERM);
        process_->wait();
    }
    RealService(const RealService&) = delete;
    RealService& operator=(const RealService&) = delete;

    const std::string& url() const { return url_; }

private:
    std::unique_ptr<ts::ChildProcess> process_;
    std::string url_;
};

fs::path sample_video() { return ts::source_dir() / "examples" / "sample.mp4"; }
fs::path sample_config() { return ts::source_dir() / "examples" / "sample_step.json"; }

std::vector<std::string> flash_types(const json& job) {
    std::vector<std::string> types;
    for (const json& finding : job["result"]["findings"]) {
        types.push_back(finding["flash_type"]);
    }
    return types;
}

class ClientFieldsOnService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ts::TempDir();
        service_ = new RealService(*dir_ / "data");
        // A white frame every sixth frame at 30 fps: five flashes a second, more than three.
        ts::write_dark_navigation_recording(*dir_ / "flashing.mp4", {12, 18, 24, 30, 36, 42, 48, 54, 60, 66});
        // A white frame every half second, three times: five transitions within one second,
        // a warning by the broadcast rule (and three flashes, a pass by WCAG).
        ts::write_dark_navigation_recording(*dir_ / "warning.mp4", {12, 27, 42});
    }
    static void TearDownTestSuite() {
        delete service_;
        delete dir_;
    }

    struct Run {
        ts::CommandResult result;
        json job;  // the final document, when one was written
    };

    // Submits the video `inputs` with the client's `args` to `service`.
    static Run submit(const std::vector<std::string>& args, const std::vector<fs::path>& inputs = {sample_video()},
                      const RealService* service = service_) {
        fs::remove(*dir_ / "final.json");
        fs::remove(*dir_ / "report.xml");
        std::vector<std::string> all = {"--url", service->url(), "--mode", "video", "--poll", "0.1",
                                        "--timeout", "240", "-o", (*dir_ / "final.json").string(),
                                        "--junit", (*dir_ / "report.xml").string()};
        all.insert(all.end(), args.begin(), args.end());
        for (const fs::path& input : inputs) {
            all.push_back(input.string());
        }
        Run run{run_client(all), json()};
        if (fs::exists(*dir_ / "final.json")) {
            run.job = json::parse(ts::read_file(*dir_ / "final.json"));
        }
        return run;
    }

    static fs::path report() { return *dir_ / "report.xml"; }

    static ts::TempDir* dir_;
    static RealService* service_;
};

ts::TempDir* ClientFieldsOnService::dir_ = nullptr;
RealService* ClientFieldsOnService::service_ = nullptr;

TEST_F(ClientFieldsOnService, FieldsTheServiceActsOn) {
    const std::string name = "Inbox \xE2\x86\x90 Archive <swipe> & \"take 2\"";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string job_name;
        std::vector<std::string> types;
        json photosensitivity;  // the verdict, or null when the check was not asked for
    };
    const std::vector<Case> cases = {
        // The service here has no default configuration: without one the sample has no finding.
        {"none", {}, "sample.mp4", {}, nullptr},
        {"config decides the findings", {"--config", sample_config().string()}, "sample.mp4",
         {"motional_swipe_pure"}, nullptr},
        {"name", {"--name", name}, name, {}, nullptr},
        {"photosensitivity", {"--photosensitivity"}, "sample.mp4", {}, "pass"},
        {"all three", {"--config", sample_config().string(), "--name", name, "--photosensitivity"}, name,
         {"motional_swipe_pure"}, "pass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = submit(c.args);
        ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
        EXPECT_EQ(run.job["status"], "done");
        EXPECT_EQ(run.job["name"], c.job_name);
        EXPECT_EQ(flash_types(run.job), c.types);
        if (c.photosensitivity.is_null()) {
            EXPECT_TRUE(run.job["photosensitivity"].is_null());
        } else {
            EXPECT_EQ(run.job["photosensitivity"]["verdict"], c.photosensitivity);
        }
        // The report names the job as the service does and fails it for its findings.
        EXPECT_EQ(jc::xmllint_problems(report()), "");
        EXPECT_EQ(jc::xpath(report(), "//testcase/@name"), c.job_name);
        EXPECT_EQ(jc::xpath(report(), "count(//failure)"), c.types.empty() ? "0" : "1");
    }
}

TEST_F(ClientFieldsOnService, LimitsTheClientChecksAreOnesTheServiceTakes) {
    const std::string longest_name = std::string(4093, 'n') + "\xE2\x98\x80";
    const std::string largest_config = "{\"a\": \"" + std::string((1 << 20) - 9, 'x') + "\"}";
    ts::write_file(*dir_ / "largest.json", largest_config);
    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"a name of 4096 bytes", {"--name", longest_name}},
        {"a name with spaces around it", {"--name", "  spaced  "}},
        {"a configuration of 1 MiB", {"--config", (*dir_ / "largest.json").string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = submit(c.args);
        // Taken as a job (201), whatever its analysis then makes of it.
        EXPECT_NE(run.result.out.find("job_id="), std::string::npos) << run.result.err;
        EXPECT_TRUE(run.result.exit_code == 0 || run.result.exit_code == 1) << run.result.err;
    }
}

TEST_F(ClientFieldsOnService, ReportsOfRealJobsReadBack) {
    // The service refuses at upload what the analyzer cannot take, so a job that fails
    // comes from a service whose analyzer is handed an option it refuses: the real analyzer,
    // failing for real.
    const fs::path failing = *dir_ / "failing-analyzer.sh";
    ts::write_file(failing, "#!/bin/sh\nexec '" + ts::glimmerscan_bin() + "' \"$@\" --stable-ratio not-a-number\n");
    fs::permissions(failing, fs::perms::owner_all);
    const RealService failing_service(*dir_ / "failing-data", failing.string());
    struct Case {
        std::string name;
        std::vector<std::string> args;
        fs::path video;
        const RealService* service;
        int exit_code;
        int failures, errors;
        std::string text;  // a line the failure or error holds
    };
    const std::vector<Case> cases = {
        {"done without findings", {}, sample_video(), service_, 0, 0, 0, ""},
        {"done with a finding", {"--config", sample_config().string()}, sample_video(), service_, 0, 1, 0,
         "motional_swipe_pure in scene ANIMATOR: "},
        {"photosensitivity fail", {"--photosensitivity"}, *dir_ / "flashing.mp4", service_, 0, 1, 0,
         "photosensitivity: fail ("},
        {"a warning by the broadcast rule passes", {"--photosensitivity", "--photosensitivity-rule", "broadcast"},
         *dir_ / "warning.mp4", service_, 0, 0, 0, ""},
        {"a flash in moving content", {"--moving-flash"},
         ts::source_dir() / "tests" / "fixtures" / "screen" / "moving_light_feed_blank_cell.mp4", service_, 0, 1, 0,
         "moving_content_flash in scene ANIMATOR: 1367 ms to 1383 ms, frames 82 to 83"},
        {"failed", {}, sample_video(), &failing_service, 1, 0, 1, "not-a-number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run run = submit(c.args, {c.video}, c.service);
        EXPECT_EQ(run.result.exit_code, c.exit_code) << run.result.err;
        EXPECT_EQ(jc::xmllint_problems(report()), "");
        const std::string element = c.failures ? "failure" : "error";
        if (c.failures + c.errors > 0) {
            EXPECT_NE(jc::xpath(report(), "//" + element).find(c.text), std::string::npos)
                << jc::xpath(report(), "//" + element);
        }
        EXPECT_EQ(run.job["moving_flash"], c.name == "a flash in moving content");
        if (c.name == "a flash in moving content") {
            EXPECT_EQ(jc::xpath(report(), "//failure/@message"), "1 finding");
        }
        if (c.name == "a warning by the broadcast rule passes") {
            // The service ran the analyzer by the rule and read its band.
            const json& check = run.job["photosensitivity"];
            EXPECT_EQ(check["rule"], "broadcast");
            EXPECT_EQ(check["verdict"], "pass_with_warning");
            EXPECT_EQ(check["general_max_per_second"], 5);
            EXPECT_EQ(check["windows"], json({{"warning", 1}, {"extended", 0}, {"failing", 0}}));
            EXPECT_EQ(run.job["outcome"], "done: no findings, photosensitivity pass with warning");
            EXPECT_EQ(jc::xpath(report(), "//system-out").rfind("photosensitivity: pass with warning by the broadcast "
                                                                "rule (general transitions up to 5 per second", 0),
                      0u)
                << jc::xpath(report(), "//system-out");
        }
        if (c.name == "failed") {
            // The service's reason, as the job document gives it.
            EXPECT_EQ(jc::xpath(report(), "//error"), run.job["error"].get<std::string>());
        }
        const std::optional<json> read = jc::read_back(report());
        if (!read) {
            continue;
        }
        EXPECT_EQ((*read)["total"], 1);
        EXPECT_EQ((*read)["failed"], c.failures);
        EXPECT_EQ((*read)["errors"], c.errors);
    }
    if (!jc::reader().unreachable.empty()) {
        GTEST_SKIP() << jc::reader().unreachable;
    }
}

// Screenshots named by no time: the interval the client sends times them.
TEST_F(ClientFieldsOnService, AFrameIntervalTimesASequence) {
    std::vector<fs::path> shots;
    for (const char* name : {"home.png", "inbox.png", "archive.png"}) {
        ts::write_image(*dir_ / name, ts::flat_gray(16, 16, 90));
        shots.push_back(*dir_ / name);
    }
    const Run run = submit({"--mode", "sequence", "--frame-interval-ms", "40"}, shots);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(run.job["frame_interval_ms"], 40);
    EXPECT_EQ(run.job["frame_times_note"], nullptr);
}

TEST_F(ClientFieldsOnService, LabelsComeBackInTheJobDocument) {
    if (!service_keeps_labels) {
        GTEST_SKIP() << "the service does not keep labels yet; their requests are checked against the stub "
                        "(test_client_job_fields)";
    }
    const Run run = submit({"--label", "build=4.2.0-rc1", "--label", "device=pixel 7, android 14"});
    ASSERT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(run.job["labels"], (json{{"build", "4.2.0-rc1"}, {"device", "pixel 7, android 14"}}));
}

}  // namespace
