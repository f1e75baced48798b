// Faults around the real glimmerscan binary on video runs: signals in the middle of a run,
// concurrent runs, and result documents that cannot be written. Every run gets a private
// TMPDIR, so whatever a run leaves behind (or writes at all) is visible there.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "child_process.hpp"
#include "flash/open_video.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;

std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        found.push_back(e.path());
    }
    return found;
}

// Frame files written so far by the one run that uses `tmp`.
std::size_t frame_files(const fs::path& tmp) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(tmp, ec)) {
        n += e.path().filename().string().rfind("glimscan_f_", 0) == 0 ? 1 : 0;
    }
    return n;
}

// A recording whose frames are slow to encode as PNG (noise), so a run lasts a while.
void write_noise_video(const fs::path& file, int count) {
    cv::RNG rng(7);
    std::vector<cv::Mat> frames;
    for (int i = 0; i < count; ++i) {
        cv::Mat f(360, 640, CV_8UC3);
        rng.fill(f, cv::RNG::UNIFORM, 0, 256);
        frames.push_back(f);
    }
    ts::write_video(file, frames, 30.0);
}

// The plain design (--io-ring-slots 0) writes every frame of a video first; a run cut
// short must not leave them behind.
TEST(E2EFaultSignals, InterruptedVideoRunRemovesItsFramesAndDiesByTheSignal) {
    ts::TempDir work;
    write_noise_video(work / "noise.mp4", 240);
    struct Case {
        int sig;
        std::size_t frames_before;  // frame files present when the signal is sent
    };
    const Case cases[] = {{SIGINT, 1}, {SIGTERM, 1}, {SIGTERM, 60}, {SIGHUP, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + " after " + std::to_string(c.frames_before));
        const fs::path tmp = work / ("tmp" + std::to_string(c.sig) + "_" + std::to_string(c.frames_before));
        fs::create_directory(tmp);
        const fs::path out = work / "out.json";
        ts::ChildProcess run({ts::glimmerscan_bin(), "--type", "video", "--input", (work / "noise.mp4").string(),
                              "--output", out.string(), "--io-ring-slots", "0"},
                             {{"TMPDIR", tmp.string()}});
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (frame_files(tmp) < c.frames_before && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(frame_files(tmp), c.frames_before);
        run.send(c.sig);
        const ts::ChildProcess::Exit exit = run.wait();
        EXPECT_TRUE(exit.signaled) << "exit status " << exit.code << "\n" << run.err();
        EXPECT_EQ(exit.shell_status(), 128 + c.sig);
        EXPECT_EQ(entries(tmp), std::vector<fs::path>{});  // nothing left, not even the directory
        EXPECT_FALSE(fs::exists(out));
    }
}

// Four recordings cut from the bundled sample at different frames: each has the swipe at
// another frame number.
std::vector<fs::path> write_cut_recordings(const ts::TempDir& dir) {
    cv::VideoCapture capture = flash::open_video((ts::source_dir() / "examples" / "sample.mp4").string());
    const double fps = capture.get(cv::CAP_PROP_FPS);
    std::vector<cv::Mat> frames;
    cv::Mat f;
    while (capture.read(f) && !f.empty()) {
        frames.push_back(f.clone());
    }
    std::vector<fs::path> files;
    for (int k = 0; k < 4; ++k) {
        const fs::path file = dir / ("cut" + std::to_string(k) + ".mp4");
        // 100 frames each: the swipe (frames 68 to 70 of the sample) stays inside.
        ts::write_video(file, std::vector<cv::Mat>(frames.begin() + 6 * k, frames.begin() + 6 * k + 100), fps);
        files.push_back(file);
    }
    return files;
}

TEST(E2EFaultConcurrency, FourConcurrentVideoRunsGiveTheSerialResults) {
    ts::TempDir work;
    const std::vector<fs::path> videos = write_cut_recordings(work);
    const fs::path tmp = work / "tmp";
    fs::create_directory(tmp);
    const std::string config = (ts::source_dir() / "examples" / "sample_step.json").string();
    auto args = [&](std::size_t k, const std::string& tag) {
        return std::vector<std::string>{ts::glimmerscan_bin(), "--type", "video", "--input", videos[k].string(),
                                        "--config", config,
                                        "--output", (work / (tag + std::to_string(k) + ".json")).string()};
    };
    std::vector<std::string> serial;
    for (std::size_t k = 0; k < videos.size(); ++k) {
        ts::ChildProcess one(args(k, "serial"), {{"TMPDIR", tmp.string()}});
        ASSERT_EQ(one.wait().shell_status(), 0) << one.err();
        serial.push_back(ts::read_file(work / ("serial" + std::to_string(k) + ".json")));
    }
    std::vector<std::unique_ptr<ts::ChildProcess>> runs;
    for (std::size_t k = 0; k < videos.size(); ++k) {
        runs.push_back(std::make_unique<ts::ChildProcess>(args(k, "together"), ts::ChildProcess::Env{{"TMPDIR", tmp.string()}}));
    }
    for (std::size_t k = 0; k < videos.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(runs[k]->wait().shell_status(), 0) << runs[k]->err();
        EXPECT_EQ(ts::read_file(work / ("together" + std::to_string(k) + ".json")), serial[k]);
    }
    // Each recording shows its swipe; the cuts move it, so the documents differ.
    for (std::size_t k = 0; k < videos.size(); ++k) {
        const nlohmann::json doc = nlohmann::json::parse(serial[k]);
        EXPECT_EQ(doc.at("findings").size(), 1u) << serial[k];
        for (std::size_t j = 0; j < k; ++j) {
            EXPECT_NE(serial[j], serial[k]);
        }
    }
    EXPECT_EQ(entries(tmp), std::vector<fs::path>{});
}

TEST(E2EFaultOutput, UnwritableDocumentFailsAndLeavesNothingBehind) {
    ts::TempDir work;
    ts::write_video(work / "still.mp4", std::vector<cv::Mat>(5, ts::ramp_gray(48, 64)), 10.0);
    const std::string missing = (work / "no" / "such" / "dir" / "out.json").string();
    for (const std::string& output : {std::string("/dev/full"), missing}) {
        SCOPED_TRACE(output);
        const fs::path tmp = work / "tmp";
        fs::create_directories(tmp);
        ts::ChildProcess run({ts::glimmerscan_bin(), "--type", "video", "--input", (work / "still.mp4").string(),
                              "--output", output},
                             {{"TMPDIR", tmp.string()}});
        EXPECT_EQ(run.wait().shell_status(), 2);
        EXPECT_EQ(run.err(), "Cannot write " + output + "\n");
        EXPECT_EQ(run.out(), "");
        EXPECT_EQ(entries(tmp), std::vector<fs::path>{});
    }
    EXPECT_FALSE(fs::exists(work / "no"));
}

}  // namespace
