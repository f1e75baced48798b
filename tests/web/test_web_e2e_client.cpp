// The real glimmerscan-client against the real glimmerscan-web running the real analyzer:
// what the service reports as "result" is the analyzer's own document for the same input
// and configuration.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web_fixtures.hpp"
#include "web_service.hpp"

namespace {

using namespace web_test;

class ClientAgainstService : public ::testing::Test {
protected:
    void SetUp() override {
        service_ = std::make_unique<WebService>(dir_ / "data",
                                                std::vector<std::string>{"--config", sample_config().string()});
    }

    // Runs the client to the end of its job; returns the final document it wrote.
    json submit(const std::string& mode, const std::vector<std::string>& paths, int expected_exit = 0) {
        std::vector<std::string> argv = {ts::client_bin(), "--url", service_->url(), "--mode", mode,
                                         "--poll", "0.1", "--timeout", "240",
                                         "-o", (dir_ / "final.json").string()};
        argv.insert(argv.end(), paths.begin(), paths.end());
        const ts::CommandResult run = ts::run_command(argv);
        EXPECT_EQ(run.exit_code, expected_exit) << run.out << run.err;
        last_out_ = run.out;
        return json::parse(ts::read_file(dir_ / "final.json"));
    }

    ts::TempDir dir_;
    std::unique_ptr<WebService> service_;
    std::string last_out_;
};

TEST_F(ClientAgainstService, VideoResultIsTheAnalyzersDocument) {
    const json job = submit("video", {sample_video().string()});
    std::string analyzer_text;
    const json expected = analyzer_document(
        {"--type", "video", "--input", sample_video().string(), "--config", sample_config().string()},
        &analyzer_text);
    EXPECT_EQ(job["status"], "done");
    EXPECT_EQ(job["stage"], "finished");
    EXPECT_EQ(job["input_kind"], "video");
    EXPECT_EQ(job["uploads"], json::array({"sample.mp4"}));
    ASSERT_FALSE(expected["findings"].empty()) << "the sample must give a finding for this test to mean much";
    EXPECT_EQ(job["result"], expected);
    // Written as the analyzer writes it, the embedded document is the same text.
    EXPECT_EQ(job["result"].dump(2, ' ', false) + "\n", analyzer_text);
    EXPECT_NE(last_out_.find("[done] finished"), std::string::npos) << last_out_;
    EXPECT_TRUE(job["started"].is_string());
    EXPECT_TRUE(job["finished"].is_string());
}

TEST_F(ClientAgainstService, SequenceResultIsTheAnalyzersListRun) {
    const std::vector<fs::path> frames = write_sample_frames(dir_ / "shots", 55, 85);
    std::vector<std::string> paths;
    std::string list;
    std::map<std::string, std::string> labels;
    for (const fs::path& f : frames) {
        paths.push_back(f.string());
        list += f.string() + "\n";
        labels[f.string()] = f.filename().string();
    }
    ts::write_file(dir_ / "frames.txt", list);

    const json job = submit("sequence", paths);
    const json expected = relabelled(
        analyzer_document({"--type", "list", "--input", (dir_ / "frames.txt").string(), "--config",
                           sample_config().string()}),
        labels);
    EXPECT_EQ(job["status"], "done") << job.dump(2);
    EXPECT_EQ(job["input_kind"], "dir_files");
    ASSERT_FALSE(expected["findings"].empty());
    EXPECT_EQ(job["result"], expected);
}

// Screenshots named by their frame numbers, with a frame interval: timed as the analyzer
// times a list with --frame-interval-ms, not by their numbers.
TEST_F(ClientAgainstService, AFrameIntervalTimesASequenceAsTheAnalyzerDoes) {
    const std::vector<fs::path> frames = write_sample_frames(dir_ / "shots", 55, 85);
    httplib::MultipartFormDataItems items = {part("input_kind", "dir_files"), part("frame_interval_ms", "17")};
    std::string list;
    std::map<std::string, std::string> labels;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string name = "shot_" + std::to_string(1000 + i).substr(1) + ".png";
        const fs::path numbered = dir_ / name;
        fs::rename(frames[i], numbered);
        items.push_back(part("files", ts::read_file(numbered), name));
        list += numbered.string() + "\n";
        labels[numbered.string()] = name;
    }
    ts::write_file(dir_ / "frames.txt", list);
    const auto res = service_->client().Post("/api/jobs", items);
    ASSERT_TRUE(res && res->status == 201) << (res ? res->body : "no answer");
    const json job = wait_until_ended(*service_, json::parse(res->body)["job_id"]);
    const json expected = relabelled(analyzer_document({"--type", "list", "--input", (dir_ / "frames.txt").string(),
                                                        "--frame-interval-ms", "17", "--config",
                                                        sample_config().string()}),
                                     labels);
    EXPECT_EQ(job["status"], "done") << job.dump(2);
    EXPECT_EQ(job["frame_interval_ms"], 17);
    ASSERT_FALSE(expected["findings"].empty());
    EXPECT_EQ(job["result"], expected);
}

TEST_F(ClientAgainstService, FolderResultIsTheAnalyzersDirectoryRun) {
    // Frame times 917 to 1417 ms: the client sends the names in byte order ("1000.png"
    // first), the analyzer reads a directory in natural order (917 first).
    const fs::path folder = dir_ / "folder";
    const std::vector<fs::path> frames = write_sample_frames(folder, 55, 85);
    ASSERT_LT(frames.front().filename().string().size(), frames.back().filename().string().size());
    std::map<std::string, std::string> labels;
    for (const fs::path& f : frames) {
        labels[f.string()] = f.filename().string();
    }

    const json job = submit("folder", {folder.string()});
    const json expected = relabelled(
        analyzer_document({"--type", "dir", "--input", folder.string(), "--config", sample_config().string()}),
        labels);
    EXPECT_EQ(job["status"], "done") << job.dump(2);
    EXPECT_EQ(job["input_kind"], "dir_folder");
    ASSERT_FALSE(expected["findings"].empty());
    EXPECT_EQ(job["result"], expected);
}

// A recording cut off after its first 80 KB (its index, at the end, is gone) looks like an
// MP4 by its first bytes, and the analyzer reads no frame of it: refused at submission with
// the reason, instead of a job that can only fail.
TEST_F(ClientAgainstService, ACutOffVideoIsRefusedBeforeAJobIsMade) {
    ts::write_file(dir_ / "cut.mp4", ts::read_file(sample_video()).substr(0, 80 * 1024));
    const ts::CommandResult local = ts::run_command({ts::glimmerscan_bin(), "--type", "video", "--input",
                                                     (dir_ / "cut.mp4").string(), "--output",
                                                     (dir_ / "never.json").string()});
    ASSERT_NE(local.exit_code, 0) << "the analyzer must fail on it for this test to mean much";

    const ts::CommandResult run = ts::run_command({ts::client_bin(), "--url", service_->url(), "--mode", "video",
                                                   (dir_ / "cut.mp4").string()});
    EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("cannot decode 'cut.mp4': the file is damaged or incomplete; nothing was queued"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(get_json(*service_, "/api/jobs")["total"], 0);
}

}  // namespace
