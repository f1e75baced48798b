// The service's pages in a real headless Chromium (driven by tests/web/page_check.py),
// against the real service with the real analyzer, on each store: the SQLite one of a
// single process, and PostgreSQL shared by an API node and a worker node. Submitting,
// following a job to its announced outcome and its page, progress and queue places,
// cancel, run again, delete, the layout from a phone to a wide screen, paging and filters;
// what a job's report and result file hold; and the photosensitivity check asked for with a
// job, its verdict on the pages and its document.

#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "h264_recording.hpp"
#include "pg_server.hpp"
#include "web_fixtures.hpp"
#include "web_service.hpp"

namespace {

using namespace web_test;
using namespace std::chrono_literals;

// 3 s of a whole screen that turns from black to white and back 5 times a second, at 30
// fps, as a screen recorder encodes it: it fails the photosensitivity check.
void write_flashing_recording(const fs::path& video) {
    constexpr double fps = 30;
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 90; ++i) {
        const bool white = static_cast<int>(i / fps * 10) % 2 == 1;
        frames.emplace_back(320, 180, CV_8UC3, cv::Scalar::all(white ? 255 : 0));
    }
    ts::write_h264_recording(video, frames, fps);
}

// 2 s of a whole screen, black but for two white stretches of a quarter of a second, at
// 30 fps: four transitions within 0.75 s, a warning by the broadcast rule (two flashes, a
// pass by WCAG).
void write_warning_recording(const fs::path& video) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 60; ++i) {
        const bool white = (i >= 15 && i < 22) || (i >= 30 && i < 37);
        frames.emplace_back(320, 180, CV_8UC3, cv::Scalar::all(white ? 255 : 0));
    }
    ts::write_h264_recording(video, frames, 30);
}

// The lines of the analyzer runs logged by the script `logging_analyzer` makes that ran for
// the job `id` (their paths hold it).
std::vector<std::string> runs_of(const fs::path& log, const std::string& id) {
    std::istringstream lines(ts::read_file(log));
    std::vector<std::string> runs;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("/jobs/" + id + "/") != std::string::npos) {
            runs.push_back(line);
        }
    }
    return runs;
}

// The service as one process on the SQLite store, or as an API node and a worker node on
// a PostgreSQL database of its own. `api_args` go to the node that takes submissions,
// `worker_args` to the one that runs analyses.
class Deployment {
public:
    Deployment(const std::string& store, const fs::path& dir, const std::vector<std::string>& api_args,
               const std::vector<std::string>& worker_args) {
        if (store == "sqlite") {
            std::vector<std::string> args = api_args;
            args.insert(args.end(), worker_args.begin(), worker_args.end());
            api_ = std::make_unique<WebService>(dir / "data", args);
            return;
        }
        pg_ = std::make_unique<PgDatabase>();
        std::vector<std::string> api = {"--database", pg_->url(), "--role", "api"};
        api.insert(api.end(), api_args.begin(), api_args.end());
        api_ = std::make_unique<WebService>(dir / "api", api);
        std::vector<std::string> worker = {"--database", pg_->url(), "--role", "worker"};
        worker.insert(worker.end(), worker_args.begin(), worker_args.end());
        worker_ = std::make_unique<WebService>(dir / "worker", worker);
    }

    const WebService& api() const { return *api_; }
    PgDatabase* pg() const { return pg_.get(); }
    std::string log() const { return api_->err() + (worker_ ? worker_->err() : ""); }

private:
    std::unique_ptr<PgDatabase> pg_;  // first made, last gone
    std::unique_ptr<WebService> api_;
    std::unique_ptr<WebService> worker_;
};

class Pages : public ::testing::TestWithParam<const char*> {
protected:
    bool sqlite() const { return std::string(GetParam()) == "sqlite"; }

    void deploy(const std::vector<std::string>& api_args, const std::vector<std::string>& worker_args) {
        service_ = std::make_unique<Deployment>(GetParam(), dir_.path(), api_args, worker_args);
    }
    const WebService& api() const { return service_->api(); }

    std::pair<int, json> post(const std::string& path, const httplib::MultipartFormDataItems& items = {}) {
        httplib::Client c = api().client();
        const auto res = items.empty() ? c.Post(path) : c.Post(path, items);
        if (!res) {
            ADD_FAILURE() << "POST " << path << " failed";
            return {0, json()};
        }
        return {res->status, json::parse(res->body, nullptr, false)};
    }

    std::string submit(const httplib::MultipartFormDataItems& items) {
        const auto [status, job] = post("/api/jobs", items);
        EXPECT_EQ(status, 201) << job.dump();
        return job.value("job_id", "");
    }

    // Runs a scenario of page_check.py; returns what it printed.
    std::string browse(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/usr/bin/python3", (ts::source_dir() / "tests" / "web" / "page_check.py").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const ts::CommandResult run = ts::run_command(argv);
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err << "\nservice:\n" << service_->log();
        EXPECT_NE(run.out.find("ok"), std::string::npos) << run.out << run.err;
        return run.out;
    }

    // Waits until no job is queued or running.
    void wait_until_idle() {
        const auto deadline = std::chrono::steady_clock::now() + 240s;
        for (;;) {
            const json health = get_json(api(), "/api/health");
            if ((health["queue_length"] == 0 && health["jobs_running"] == 0) ||
                std::chrono::steady_clock::now() > deadline) {
                return;
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    // How many chunks of uploads the PostgreSQL store keeps for a job.
    int upload_chunks(const std::string& id) {
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        return std::stoi(service_->pg()->query("SELECT count(*) FROM upload_chunks WHERE job_id = '" + id + "'").at(0));
    }

    ts::TempDir dir_;
    std::unique_ptr<Deployment> service_;
};

TEST_P(Pages, SubmitFromTheFormAnnounceHowJobsEndShowTheFindingsAndConfigurationAndMarkHiddenCharacters) {
    deploy({"--config", sample_config().string()}, {});
    // Earlier jobs whose upload names are markup and a right-to-left override.
    const std::string markup = "<img src=x onerror=\"document.title='taken'\">.png";
    const std::string rtl = "\u202Egnp.tpircs-live.png";
    for (const std::string& name : {markup, rtl}) {
        submit({part("input_kind", "dir_files"), part("files", png_bytes(1), name), part("files", png_bytes(2), "b.png")});
    }
    ts::write_file(dir_ / "empty.mp4", "");
    ts::write_file(dir_ / "shot_0008.png", png_bytes(10));
    ts::write_file(dir_ / "shot_0009.png", png_bytes(200));
    const std::string out = browse({"submit", api().url(), sample_video().string(), markup, rtl,
                                    (dir_ / "empty.mp4").string(), (dir_ / "shot_0008.png").string(),
                                    (dir_ / "shot_0009.png").string()});
    const std::size_t at = out.find("done=");
    ASSERT_NE(at, std::string::npos) << out;
    const json done = get_json(api(), "/api/jobs/" + out.substr(at + 5, 32));
    EXPECT_EQ(done["outcome"], "done: 1 finding");
    // The configuration the page offers for download is the one the job ran with.
    httplib::Client c = api().client();
    const auto config = c.Get(done["config_file"].get<std::string>());
    ASSERT_TRUE(config && config->status == 200);
    EXPECT_EQ(json::parse(config->body), json::parse(ts::read_file(sample_config())));
    EXPECT_NE(service_->log().find("refused POST /api/jobs (400): cannot analyse 'empty.mp4': the file is empty"),
              std::string::npos)
        << service_->log();
}

TEST_P(Pages, ASequenceReportNamesTheUploadsAndTheResultDownloadsAsTheAnalyzerWritesIt) {
    deploy({"--config", sample_config().string()}, {});
    const std::vector<fs::path> frames = write_sample_frames(dir_ / "shots", 55, 85);
    httplib::MultipartFormDataItems items = {part("input_kind", "dir_files")};
    std::set<std::string> names;
    for (const fs::path& f : frames) {
        const std::string name = "shot " + f.filename().string();
        names.insert(name);
        items.push_back(part("files", ts::read_file(f), name));
    }
    const std::string id = submit(items);
    const json job = wait_until_ended(api(), id);
    ASSERT_EQ(job["status"], "done") << job.dump(2);
    ASSERT_FALSE(job["result"]["findings"].empty());
    EXPECT_EQ(job["findings_count"], job["result"]["findings"].size());
    // The upload's name isolated for direction, then the count.
    EXPECT_EQ(job["name"], "shot " + frames.front().filename().string() + " + " + std::to_string(frames.size() - 1) +
                               " more");

    httplib::Client c = api().client();
    const auto report = c.Get("/api/jobs/" + id + "/report");
    ASSERT_TRUE(report && report->status == 200);
    const std::string& html = report->body;
    // Titled by the job, frames named as uploaded; nothing of the service's own files.
    EXPECT_NE(html.find("<title>glimmerscan report · " + job["name"].get<std::string>() + "</title>"),
              std::string::npos);
    for (const json& finding : job["result"]["findings"]) {
        for (const char* key : {"path_start", "path_end"}) {
            const std::string name = finding[key];
            EXPECT_EQ(names.count(name), 1u) << name;
            EXPECT_NE(html.find(name), std::string::npos) << name;
        }
    }
    for (const std::string& internal : {(dir_ / "").string(), std::string("/jobs/"), std::string("frames.txt"),
                                        std::string("work-"), std::string("/frames/")}) {
        EXPECT_EQ(html.find(internal), std::string::npos) << internal;
    }

    const auto download = c.Get("/api/jobs/" + id + "/result");
    ASSERT_TRUE(download && download->status == 200);
    EXPECT_EQ(download->get_header_value("Content-Disposition"),
              "attachment; filename=\"shot_" + frames.front().filename().string() + "_" +
                  std::to_string(frames.size() - 1) + "_more-" + id.substr(0, 8) + "-result.json\"");
    EXPECT_EQ(download->body, job["result"].dump(2) + "\n");
}

TEST_P(Pages, WatchAJobRiseToItsEndCancelOneWaitingAndOneRunningAndDeleteARunAgain) {
    // The real analyzer, slowed down once it has opened its input by stopping it for the
    // seconds the pace file says between runs of 5 ms (at first 0.5 s: 1 % of the time), so
    // that its progress can be watched and it can be cancelled while it runs: the whole
    // analysis of the sample takes well under a second of CPU, and a loaded machine may take
    // seconds between the first progress and the click. The browser then quickens the pace
    // to see a run to its end.
    const fs::path pids = dir_ / "pids";
    const fs::path pace = dir_ / "pace";
    ts::write_file(pace, "0.5\n");
    const fs::path slowed = analyzer_script(
        dir_.path(), "slowed.sh",
        "\"$REAL\" \"$@\" &\nchild=$!\necho $child >> '" + pids.string() + "'\n"
        "input=\nprev=\nfor a in \"$@\"; do [ \"$prev\" = --input ] && input=$(readlink -f \"$a\"); prev=$a; done\n"
        "while [ -d /proc/$child ] && ! ls -l /proc/$child/fd 2>/dev/null | grep -qF -- \"-> $input\"; do sleep 0.01; done\n"
        "while kill -STOP $child 2>/dev/null; do\n"
        "  case \"$(ps -o stat= -p $child)\" in *Z*|'') break;; esac\n"
        "  sleep $(cat '" + pace.string() + "'); kill -CONT $child; sleep 0.005\ndone\nwait $child");
    deploy({"--config", sample_config().string()}, {"--workers", "1", "--analyzer", slowed.string()});
    fs::copy_file(sample_video(), dir_ / "screen recording.mp4");

    const std::string out = browse(
        {"lifecycle", api().url(), (dir_ / "screen recording.mp4").string(), pace.string(), pids.string()});
    const auto printed = [&](const std::string& key) {
        const std::size_t at = out.find(key + "=");
        EXPECT_NE(at, std::string::npos) << key << " in " << out;
        return at == std::string::npos ? std::string() : out.substr(at + key.size() + 1, 32);
    };
    const std::string first = printed("first");
    const std::string queued = printed("queued");
    const std::string crashed = printed("crashed");
    const std::string again = printed("again");

    const json cancelled = get_json(api(), "/api/jobs/" + first);
    EXPECT_EQ(cancelled["status"], "cancelled");
    EXPECT_EQ(cancelled["stage"], "cancelled on request");
    EXPECT_TRUE(cancelled["finished"].is_string());
    EXPECT_TRUE(cancelled["progress"].is_null());
    const json never_ran = get_json(api(), "/api/jobs/" + queued);
    EXPECT_EQ(never_ran["status"], "cancelled");
    EXPECT_EQ(never_ran["stage"], "cancelled before it started");
    EXPECT_EQ(never_ran["attempts"], 0);
    EXPECT_EQ(get_json(api(), "/api/jobs/" + crashed)["status"], "failed");
    // Every analysis that ran was stopped or ended: the first, the killed one and the run again.
    std::istringstream lines(ts::read_file(pids));
    std::string pid;
    int analyses = 0;
    while (lines >> pid) {
        ++analyses;
        EXPECT_FALSE(process_running(std::stoi(pid))) << pid;
    }
    EXPECT_EQ(analyses, 3);
    int status = 0;
    get_json(api(), "/api/jobs/" + again, &status);
    EXPECT_EQ(status, 404);
    // The cancelled job keeps its uploads for another run; the deleted one left nothing.
    if (sqlite()) {
        EXPECT_TRUE(fs::exists(dir_ / "data" / "jobs" / first / "uploads" / "000000"));
        EXPECT_FALSE(fs::exists(dir_ / "data" / "jobs" / again));
    } else {
        EXPECT_GT(upload_chunks(first), 0);
        EXPECT_EQ(upload_chunks(again), 0);
    }
    const std::string log = service_->log();
    EXPECT_NE(log.find("job " + first.substr(0, 8) + ": cancelled after"), std::string::npos) << log;
    EXPECT_NE(log.find("job " + again.substr(0, 8) + ": deleted"), std::string::npos) << log;
}

TEST_P(Pages, PageThroughSixtyJobsAndFilterThem) {
    deploy({"--config", sample_config().string()}, {"--workers", "2"});
    constexpr int jobs = 60;
    constexpr int cancelled = 10;
    for (int i = 0; i < jobs; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%02d", i);
        const std::string id = submit({part("input_kind", "dir_files"), part("files", png_bytes(i), std::string(name) + "-a.png"),
                                       part("files", png_bytes(i + 100), std::string(name) + "-b.png")});
        if (i % (jobs / cancelled) == 3) {
            EXPECT_EQ(post("/api/jobs/" + id + "/cancel").first, 200);
        }
    }
    // Two at a time across the whole service, whichever node is asked.
    const json health = get_json(api(), "/api/health");
    EXPECT_EQ(health["workers"], 2) << health.dump();
    wait_until_idle();
    ASSERT_EQ(get_json(api(), "/api/jobs?status=cancelled&limit=1")["total"], cancelled);
    ASSERT_EQ(get_json(api(), "/api/jobs?status=done&limit=1")["total"], jobs - cancelled);
    browse({"paging", api().url(), std::to_string(jobs), std::to_string(cancelled), "page-07-"});
}

TEST_P(Pages, APhotosensitivityCheckAskedForShowsItsVerdictAndARunAgainKeepsTheChoice) {
    const fs::path video = dir_ / "flashing.mp4";
    write_flashing_recording(video);
    const fs::path warning = dir_ / "warning.mp4";
    write_warning_recording(warning);
    // The real analyzer, each run's arguments logged.
    const fs::path runs = dir_ / "runs.log";
    const fs::path logging = analyzer_script(dir_.path(), "logging.sh",
                                             "echo \"$@\" >> '" + runs.string() + "'\nexec \"$REAL\" \"$@\"");
    deploy({"--config", sample_config().string()}, {"--analyzer", logging.string()});
    // What the analyzer itself writes for the recording: the result document and the check's.
    std::string analyzer_result;
    analyzer_document({"--type", "video", "--input", video.string(), "--config", sample_config().string(),
                       "--photosensitivity", (dir_ / "check.json").string()},
                      &analyzer_result);
    const std::string analyzer_check = ts::read_file(dir_ / "check.json");
    ASSERT_EQ(json::parse(analyzer_check)["verdict"], "fail");

    // Not asked for, as every submission before the check was.
    const std::string plain =
        submit({part("input_kind", "video"), part("files", ts::read_file(video), "flashing.mp4")});
    // Asked for on the list page's form.
    const fs::path moving = ts::source_dir() / "tests" / "fixtures" / "screen" / "moving_light_feed_blank_cell.mp4";
    const std::string out =
        browse({"photosensitivity", api().url(), video.string(), plain, warning.string(), moving.string()});
    const std::size_t at = out.find("job=");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string checked = out.substr(at + 4, 32);
    const std::size_t warned_at = out.find("warned=");
    ASSERT_NE(warned_at, std::string::npos) << out;
    const std::string warned = out.substr(warned_at + 7, 32);
    const std::size_t moving_at = out.find("moving=");
    ASSERT_NE(moving_at, std::string::npos) << out;
    const std::string moving_id = out.substr(moving_at + 7, 32);
    // The box reached the analyzer as its option; the finding came back.
    ASSERT_EQ(runs_of(runs, moving_id).size(), 1u);
    EXPECT_NE(runs_of(runs, moving_id)[0].find(" --moving-flash"), std::string::npos) << runs_of(runs, moving_id)[0];
    EXPECT_EQ(get_json(api(), "/api/jobs/" + moving_id)["result"]["findings"][0]["flash_type"], "moving_content_flash");

    const json job = get_json(api(), "/api/jobs/" + checked);
    EXPECT_EQ(job["status"], "done");
    EXPECT_EQ(job["photosensitivity"], (json{{"rule", "wcag"},
                                             {"limit", 3},
                                             {"verdict", "fail"},
                                             {"general_max_per_second", 5},
                                             {"red_max_per_second", 0},
                                             {"windows", {{"warning", nullptr}, {"extended", nullptr}, {"failing", 1}}},
                                             {"file", "/api/jobs/" + checked + "/photosensitivity"}}));
    // The rule chosen on the form reached the analyzer; its band came back.
    const json warned_job = get_json(api(), "/api/jobs/" + warned);
    EXPECT_EQ(warned_job["photosensitivity"]["rule"], "broadcast");
    EXPECT_EQ(warned_job["photosensitivity"]["verdict"], "pass_with_warning");
    ASSERT_EQ(runs_of(runs, warned).size(), 1u);
    EXPECT_NE(runs_of(runs, warned)[0].find(" --photosensitivity-rule broadcast"), std::string::npos);
    EXPECT_TRUE(wait_until_ended(api(), plain)["photosensitivity"].is_null());
    const std::vector<std::string> checked_runs = runs_of(runs, checked);
    ASSERT_EQ(checked_runs.size(), 1u);
    EXPECT_NE(checked_runs[0].find(" --photosensitivity /"), std::string::npos) << checked_runs[0];
    EXPECT_NE(checked_runs[0].find(" --photosensitivity-rule wcag"), std::string::npos) << checked_runs[0];
    EXPECT_NE(checked_runs[0].find("/jobs/" + checked + "/work-1/photosensitivity.json"), std::string::npos)
        << checked_runs[0];
    const std::vector<std::string> plain_runs = runs_of(runs, plain);
    ASSERT_EQ(plain_runs.size(), 1u);
    EXPECT_EQ(plain_runs[0].find("photosensitivity"), std::string::npos) << plain_runs[0];

    // The documents as the analyzer wrote them: the check's kept byte for byte, the result
    // the same with or without the check.
    httplib::Client c = api().client();
    const auto document = c.Get("/api/jobs/" + checked + "/photosensitivity");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->status, 200);
    EXPECT_EQ(document->get_header_value("Content-Disposition"),
              "attachment; filename=\"flashing-" + checked.substr(0, 8) + "-photosensitivity.json\"");
    EXPECT_TRUE(document->body == analyzer_check);
    for (const std::string& id : {checked, plain}) {
        const auto result = c.Get("/api/jobs/" + id + "/result");
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->body == analyzer_result) << id;
    }
    const auto none = c.Get("/api/jobs/" + plain + "/photosensitivity");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);
    EXPECT_EQ(json::parse(none->body)["error"], "this job has no photosensitivity document");

    // A run again asks for the check as the first run did, by its rule, or does not.
    for (const auto& [id, asked] : {std::pair{checked, true}, std::pair{plain, false}, std::pair{warned, true}}) {
        const auto [status, again] = post("/api/jobs/" + id + "/rerun");
        ASSERT_EQ(status, 201) << again.dump();
        EXPECT_EQ(again["photosensitivity"].is_null(), !asked) << again.dump();
        const std::string again_id = again["job_id"];
        const json ended = wait_until_ended(api(), again_id);
        EXPECT_EQ(ended["status"], "done");
        EXPECT_EQ(ended["photosensitivity"].is_null(), !asked) << ended.dump();
        if (asked) {
            EXPECT_EQ(ended["photosensitivity"]["verdict"], id == warned ? "pass_with_warning" : "fail");
            EXPECT_EQ(ended["photosensitivity"]["rule"], id == warned ? "broadcast" : "wcag");
        }
        const std::vector<std::string> again_runs = runs_of(runs, again_id);
        ASSERT_EQ(again_runs.size(), 1u);
        EXPECT_EQ(again_runs[0].find("--photosensitivity") != std::string::npos, asked) << again_runs[0];
    }
    EXPECT_NE(service_->log().find("job " + checked.substr(0, 8) + ": queued, video, 1 file(s), with the "
                                   "photosensitivity check (wcag)"),
              std::string::npos)
        << service_->log();
}

TEST_P(Pages, LabelsGoWithAJobSubmittedFromThePageAndFilterTheList) {
    deploy({"--config", sample_config().string()}, {});
    for (int i = 0; i < 3; ++i) {
        submit({part("input_kind", "dir_files"), part("files", png_bytes(i), "a.png"),
                part("files", png_bytes(i + 50), "b.png"), part("label", "build=" + std::to_string(1 + i % 2)),
                part("config", i == 2 ? R"({"step_name": "unlock"})" : R"({"step_name": "swipe"})")});
    }
    const std::string out = browse({"labels", api().url(), sample_video().string(), "swipe"});
    const std::string id = out.substr(out.find("job=") + 4, 32);
    const json job = get_json(api(), "/api/jobs/" + id);
    EXPECT_EQ(job["labels"], json({{"build", "3"}, {"device", "pixel 7 \u00e9"}}));
    EXPECT_EQ(job["step_name"], "Swipe left from Inbox to Archive");  // of the service's --config
}

TEST_P(Pages, TheOverviewGroupsTheJobsOfARangeBySplitAndLinksToThem) {
    deploy({"--config", sample_config().string()}, {});
    std::vector<std::string> videos;
    for (const auto& [build, device] : std::vector<std::pair<std::string, std::string>>{
             {"41", "pixel-7"}, {"41", "pixel-7"}, {"42", "galaxy"}}) {
        videos.push_back(submit({part("input_kind", "video"), part("files", ts::read_file(sample_video()), "rec.mp4"),
                                 part("label", "build=" + build), part("label", "device=" + device)}));
    }
    submit({part("input_kind", "dir_files"), part("files", png_bytes(1), "a.png"), part("files", png_bytes(2), "b.png"),
            part("label", "build=42"), part("config", R"({"step_name": "unlock"})")});
    // One more, cancelled at once: it counts as a job of the range, neither done nor failed.
    const std::string cancelled = submit({part("input_kind", "dir_files"), part("files", png_bytes(3), "a.png"),
                                          part("files", png_bytes(4), "b.png")});
    EXPECT_EQ(post("/api/jobs/" + cancelled + "/cancel").first, 200);
    wait_until_idle();
    // The first job goes 10 days back, as if it had been submitted then.
    const std::string old = videos.front();
    const std::string back = "UPDATE jobs SET created_ms = created_ms - 864000000 WHERE id = '" + old + "'";
    if (sqlite()) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "data" / "jobs.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        EXPECT_EQ(sqlite3_exec(db, back.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    } else {
        service_->pg()->query(back);
    }
    ASSERT_EQ(get_json(api(), "/api/jobs/" + old)["findings_count"], 1);
    browse({"overview", api().url(), old});
}

INSTANTIATE_TEST_SUITE_P(Stores, Pages, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) { return std::string(param_info.param); });

}  // namespace
