// The real glimmerscan-client against a loopback service that misbehaves on purpose:
// answers that never end, are huge, are cut off, nest without end, redirect in circles,
// or keep the job running for ever. Each run must end with its documented exit code.

#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "client/http_request.hpp"
#include "job_service.hpp"

namespace {

using namespace client_test;

constexpr long mib = 1024 * 1024;

struct ClientRun {
    ts::CommandResult result;
    std::vector<std::string> requests;
};

class HostileService : public ::testing::Test {
protected:
    void SetUp() override { ts::write_file(dir_ / "clip.mp4", "not really a video"); }

    ClientRun submit(const json& script, const std::vector<std::string>& extra) {
        if (!service_) {
            service_ = std::make_unique<JobService>(script);
        } else {
            service_->load(script);
        }
        std::vector<std::string> args = {"--url", service_->url(), "--mode", "video", "--poll", "0.05",
                                         "--timeout", "20", "--http-timeout", "5", "--upload-timeout", "5",
                                         "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("clip.mp4");
        ClientRun run{run_client(args, dir_.path()), {}};
        run.requests = request_lines(service_->requests());
        return run;
    }

    ts::TempDir dir_;
    std::unique_ptr<JobService> service_;
};

std::string curl_text(CURLcode code) { return curl_easy_strerror(code); }

// `depth` arrays nested inside the job object, which itself sits at depth 0.
json nested_job(int depth) {
    std::string body = R"({"status": "done", "deep": )" + std::string(depth, '[') +
                       std::string(depth, ']') + "}";
    return raw_answer(body);
}

TEST_F(HostileService, EveryMisbehaviourEndsWithItsExitCode) {
    const json created = answer({{"job_id", "j1"}});
    const json done = answer({{"status", "done"}});
    const std::string too_large =
        "answer body larger than " + std::to_string(client::max_response_body_bytes) + " bytes\n";
    // 100 MiB of spaces in 1 MiB pieces.
    const json hundred_mib = {{"text", std::string(mib, ' ')}, {"times", 100}};

    struct Case {
        std::string name;
        json script;
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"redirect loop on the job route",
         {{"create", {created}},
          {"job", {{{"status", 307}, {"headers", {{"Location", "/api/jobs/j1"}}}}}}},
         {"--skip-health"}, 2, "GET failed: " + curl_text(CURLE_TOO_MANY_REDIRECTS) + "\n"},
        {"health body that never ends", {{"health", {{{"stream", {{"text", "{\"a\": 1}   "}}}}}}}, {}, 2,
         "GET failed: " + too_large},
        {"job body that trickles for ever",
         {{"create", {created}}, {"job", {{{"stream", {{"text", " "}, {"interval", 0.2}}}}}}},
         {"--skip-health", "--http-timeout", "1"}, 2,
         "GET failed: " + curl_text(CURLE_OPERATION_TIMEDOUT) + "\n"},
        {"100 MiB create-job body announced by its length",
         {{"create", {{{"length", 100 * mib}, {"stream", hundred_mib}}}}}, {"--skip-health"}, 2,
         "POST /api/jobs failed: " + too_large},
        {"100 MiB job body ended by closing the connection",
         {{"create", {created}}, {"job", {{{"stream", hundred_mib}}}}}, {"--skip-health"}, 2,
         "GET failed: " + too_large},
        {"job that stays running past the deadline",
         {{"create", {created}}, {"job", {answer({{"status", "running"}, {"stage", "x"}})}}},
         {"--skip-health", "--timeout", "1", "--poll", "0.2"}, 4, "Timeout waiting for job\n"},
        {"connection dropped in the middle of the job answer",
         {{"create", {created}}, {"job", {{{"length", 1000}, {"body", R"({"status": "do)"}}}}},
         {"--skip-health"}, 2, "GET failed: " + curl_text(CURLE_PARTIAL_FILE) + "\n"},
        {"connection dropped in the middle of the create answer",
         {{"create", {{{"length", 50}, {"body", R"({"job_id")"}}}}}, {"--skip-health"}, 2,
         "POST /api/jobs failed: " + curl_text(CURLE_PARTIAL_FILE) + "\n"},
        // 512 levels below the top object would make printing recurse without bound for
        // a deeper answer; one level less is an ordinary document.
        {"job answer nested one level too deep", {{"create", {created}}, {"job", {nested_job(512)}}},
         {"--skip-health"}, 2, "Invalid job JSON\n"},
        {"job answer nested a million levels", {{"create", {created}}, {"job", {nested_job(1000000)}}},
         {"--skip-health"}, 2, "Invalid job JSON\n"},
        {"create answer nested a million levels",
         {{"create", {raw_answer(R"({"job_id": "j1", "x": )" + std::string(1000000, '[') +
                                 std::string(1000000, ']') + "}")}}},
         {"--skip-health"}, 2, "Invalid JSON in create-job response\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClientRun run = submit(c.script, c.args);
        EXPECT_EQ(run.result.exit_code, c.exit_code);
        EXPECT_EQ(run.result.err, c.err);
        EXPECT_EQ(run.result.out, "");
    }
}

TEST_F(HostileService, DeepButBoundedAnswersStillWork) {
    // 511 arrays below the job object: accepted and written back in full.
    const ClientRun run = submit({{"job", {nested_job(511)}}}, {});
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_NE(run.result.out.find("\"status\": \"done\""), std::string::npos);
    EXPECT_EQ(run.result.out.find("]]"), std::string::npos);  // one bracket a line, indented

    // A health answer nested a million levels is shown as received text, not re-serialised.
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    std::vector<std::string> not_quiet = {"--url", service_->url(), "--mode", "video", "--poll", "0.05",
                                          "clip.mp4"};
    service_->load({{"health", {raw_answer(deep)}}, {"job", {answer({{"status", "done"}})}}});
    const ts::CommandResult r = run_client(not_quiet, dir_.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(deep + "\n", 0), 0u);
}

TEST_F(HostileService, AnAnswerJustBelowTheLimitIsKept) {
    // A job document padded with trailing white space to exactly 64 MiB is still read.
    const std::string object = R"({"status": "done"})";
    const std::string body = object + std::string(client::max_response_body_bytes - object.size(), ' ');
    const std::string out = (dir_ / "job.json").string();
    const ClientRun run = submit({{"job", {raw_answer(body)}}}, {"--skip-health", "-o", out});
    EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
    EXPECT_EQ(ts::read_file(out), "{\n  \"status\": \"done\"\n}");
}

}  // namespace
