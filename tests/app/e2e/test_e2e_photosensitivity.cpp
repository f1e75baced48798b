// The photosensitivity check through the real program, on H.264 recordings made for the
// test (30 and 60 fps) and on real screen recordings: the verdict and the most flashes in
// one second for the guideline's cases, the result document unchanged by the check, the
// same check from the plain sequential design and from a directory of screenshots, the
// trace's columns, and the check's failures.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "h264_recording.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::TempDir;

constexpr int kWidth = 180;
constexpr int kHeight = 320;
const cv::Scalar kBlack(0, 0, 0);
const cv::Scalar kWhite(255, 255, 255);

// The level of gray whose relative luminance is `luminance`.
cv::Scalar gray_of(double luminance) {
    const double v = luminance <= 0.0031308 ? luminance * 12.92 : 1.055 * std::pow(luminance, 1 / 2.4) - 0.055;
    return cv::Scalar::all(std::round(v * 255));
}

// `base` everywhere, `other` in `area` for the second half of each of `rate` periods a second.
using Painter = std::function<void(cv::Mat&, double t)>;
Painter blink(double rate, cv::Scalar base, cv::Scalar other, cv::Rect area = {0, 0, kWidth, kHeight}) {
    return [=](cv::Mat& f, double t) {
        f.setTo(base);
        if (static_cast<long>(std::floor(t * 2.0 * rate + 1e-9)) % 2 == 1) {
            f(area).setTo(other);
        }
    };
}

cv::Rect square(double share) {
    const int side = static_cast<int>(std::lround(std::sqrt(share * kWidth * kHeight)));
    return {(kWidth - side) / 2, (kHeight - side) / 2, side, side};
}

std::vector<cv::Mat> frames_of(double seconds, double fps, const Painter& draw) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < static_cast<int>(std::lround(seconds * fps)); ++i) {
        cv::Mat f(kHeight, kWidth, CV_8UC3, kBlack);
        draw(f, i / fps);
        frames.push_back(f);
    }
    return frames;
}

struct Outcome {
    int status = -1;
    std::string err;
    std::string document;  // the result document
    std::string check;     // the photosensitivity document
};

Outcome glimmerscan(std::vector<std::string> args, const TempDir& dir, bool with_check = true) {
    const fs::path out = dir / "out.json", check = dir / "check.json";
    fs::remove(out);
    fs::remove(check);
    args.insert(args.begin(), testing_support::glimmerscan_bin());
    args.insert(args.end(), {"--output", out.string()});
    if (with_check) {
        args.insert(args.end(), {"--photosensitivity", check.string()});
    }
    const auto r = run_command(args);
    return {r.exit_code, r.err, fs::exists(out) ? read_file(out) : "", fs::exists(check) ? read_file(check) : ""};
}

TEST(EndToEndPhotosensitivity, TheGuidelinesCasesOnH264Recordings) {
    const struct {
        const char* name;
        double fps;
        Painter draw;
        const char* verdict;
        int general;  // most general flashes in one second
        int red;
    } cases[] = {
        {"black and white, 2 a second", 30, blink(2, kBlack, kWhite), "pass", 2, 0},
        {"black and white, 2 a second", 60, blink(2, kBlack, kWhite), "pass", 2, 0},
        {"black and white, 5 a second", 30, blink(5, kBlack, kWhite), "fail", 5, 0},
        {"black and white, 5 a second", 60, blink(5, kBlack, kWhite), "fail", 5, 0},
        {"a square of 1.5 %", 30, blink(5, kBlack, kWhite, square(0.015)), "pass", 0, 0},
        {"a square of 10 %", 60, blink(5, kBlack, kWhite, square(0.10)), "fail", 5, 0},
        {"saturated red against a gray as bright", 30, blink(5, gray_of(0.2126), cv::Scalar(0, 0, 255)), "fail", 0, 5},
        {"light gray 0.85 against white", 60, blink(5, gray_of(0.85), kWhite), "pass", 0, 0},
        {"a change of 0.06", 30, blink(5, gray_of(0.30), gray_of(0.36)), "pass", 0, 0},
        {"a slow fade, in and out", 60,
         [](cv::Mat& f, double t) {
             const double phase = t < 2.5 ? t / 2.5 : (5.0 - t) / 2.5;
             f.setTo(cv::Scalar::all(std::round(255 * std::clamp(phase, 0.0, 1.0))));
         },
         "pass", 0, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(c.fps)) + " fps");
        const fs::path video = dir / "rec.mp4";
        testing_support::write_h264_recording(video, frames_of(5.0, c.fps, c.draw), c.fps);
        const Outcome run = glimmerscan({"--type", "video", "--input", video.string()}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const json check = json::parse(run.check);
        EXPECT_EQ(check["version"], 1);
        EXPECT_EQ(check["verdict"], c.verdict);
        EXPECT_EQ(check["general"]["max_per_second"], c.general);
        EXPECT_EQ(check["red"]["max_per_second"], c.red);
        EXPECT_EQ(check["general"]["failing_windows"].empty(), c.general <= 3);
        EXPECT_EQ(check["red"]["failing_windows"].empty(), c.red <= 3);
    }
}

// Real recordings of Chromium showing a dark page (tests/fixtures/screen): four white
// flashes of the whole page within a quarter of a second, and two 1.5 s apart.
TEST(EndToEndPhotosensitivity, RealScreenRecordings) {
    const fs::path fixtures = testing_support::source_dir() / "tests" / "fixtures" / "screen";
    const json manifest = json::parse(read_file(fixtures / "manifest.json"));
    ASSERT_FALSE(manifest.at("photosensitivity").empty());
    TempDir dir;
    for (const auto& entry : manifest.at("photosensitivity")) {
        const std::string file = entry.at("file");
        SCOPED_TRACE(file);
        const Outcome run = glimmerscan({"--type", "video", "--input", (fixtures / file).string()}, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        const json check = json::parse(run.check);
        EXPECT_EQ(check["verdict"], entry.at("verdict"));
        EXPECT_EQ(check["general"]["max_per_second"], entry.at("max_per_second"));
        // Every labelled flash is found, from its first frame to the first frame after it.
        std::vector<std::vector<int>> found, labelled;
        for (const auto& f : check["general"]["flashes"]) {
            found.push_back({f["start_frame"].get<int>(), f["end_frame"].get<int>()});
        }
        for (const auto& f : entry.at("flashes")) {
            labelled.push_back(f.at("range").get<std::vector<int>>());
        }
        EXPECT_EQ(found, labelled);
    }
}

TEST(EndToEndPhotosensitivity, TheResultDocumentStaysByteIdenticalAndEveryDesignChecksAlike) {
    TempDir dir;
    const double fps = 30;
    const auto frames = frames_of(3.0, fps, [](cv::Mat& f, double t) {
        blink(5, kBlack, kWhite, cv::Rect(20, 40, 120, 120))(f, t);
        // A card that blinks twice: a finding of the analysis itself.
        if (t > 2.0) {
            f(cv::Rect(10, 250, 160, 40)).setTo(static_cast<int>(t * 10) % 4 == 0 ? kWhite : cv::Scalar(90, 90, 90));
        }
    });
    const fs::path video = dir / "rec.mp4";
    testing_support::write_h264_recording(video, frames, fps);
    const std::vector<std::string> args = {"--type", "video", "--input", video.string(), "--full-frame-flash"};

    const Outcome plain = glimmerscan(args, dir, false);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Outcome checked = glimmerscan(args, dir);
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.document, plain.document) << "the check must not change the result document";
    EXPECT_EQ(checked.err, plain.err);
    EXPECT_EQ(json::parse(checked.check)["verdict"], "fail");
    EXPECT_FALSE(json::parse(plain.document)["findings"].empty());

    // The report shows the check only when the run was checked.
    std::vector<std::string> reported = args;
    reported.insert(reported.end(), {"--report", (dir / "report.html").string()});
    ASSERT_EQ(glimmerscan(reported, dir, false).status, 0);
    EXPECT_EQ(read_file(dir / "report.html").find("id=\"photosensitivity\""), std::string::npos);
    const Outcome with_report = glimmerscan(reported, dir);
    ASSERT_EQ(with_report.status, 0);
    EXPECT_EQ(with_report.document, plain.document);
    const std::string page = read_file(dir / "report.html");
    EXPECT_NE(page.find("id=\"photosensitivity\""), std::string::npos);
    EXPECT_NE(page.find("id=\"general-window-1\""), std::string::npos);

    // The plain sequential design (frame files, one thread) measures the same.
    std::vector<std::string> sequential = args;
    sequential.insert(sequential.end(), {"--io-ring-slots", "0"});
    const Outcome one_thread = glimmerscan(sequential, dir);
    ASSERT_EQ(one_thread.status, 0) << one_thread.err;
    EXPECT_EQ(one_thread.check, checked.check);
    EXPECT_EQ(one_thread.document, plain.document);

    // The same frames as screenshots in a directory: decoded in colour besides gray.
    const fs::path shots = dir / "shots";
    fs::create_directories(shots);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        testing_support::write_image(shots / ("frame_" + std::to_string(i) + ".png"), frames[i]);
    }
    const std::vector<std::string> dir_args = {"--type", "dir", "--input", shots.string(), "--frame-interval-ms",
                                               "33"};
    const Outcome screenshots = glimmerscan(dir_args, dir);
    ASSERT_EQ(screenshots.status, 0) << screenshots.err;
    EXPECT_EQ(screenshots.document, glimmerscan(dir_args, dir, false).document);
    const json from_shots = json::parse(screenshots.check);
    EXPECT_EQ(from_shots["verdict"], "fail");
    EXPECT_EQ(from_shots["general"]["max_per_second"], 5);
    // Lossless frames: the area is the flashing square grown to the edges of the cells
    // around it (3.75 pixels across, on even pixels).
    const json& area = from_shots["general"]["flashes"][0]["area"];
    EXPECT_LE(area["x"].get<int>(), 20);
    EXPECT_GE(area["x"].get<int>(), 16);
    EXPECT_LE(area["y"].get<int>(), 40);
    EXPECT_GE(area["y"].get<int>(), 36);
    EXPECT_GE(area["x"].get<int>() + area["width"].get<int>(), 140);
    EXPECT_LE(area["x"].get<int>() + area["width"].get<int>(), 144);
    EXPECT_GE(area["y"].get<int>() + area["height"].get<int>(), 160);
    EXPECT_LE(area["y"].get<int>() + area["height"].get<int>(), 164);
}

std::vector<std::vector<std::string>> read_csv(const fs::path& path) {
    const auto r = run_command({"/usr/bin/python3", "-c", R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f, strict=True))))
)", path.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json::parse(r.out).get<std::vector<std::vector<std::string>>>();
}

TEST(EndToEndPhotosensitivity, TraceColumnsComeWithTheCheck) {
    TempDir dir;
    const fs::path video = dir / "rec.mp4";
    testing_support::write_h264_recording(video, frames_of(1.0, 30, blink(5, cv::Scalar(0, 0, 60), kWhite)), 30);
    const fs::path trace = dir / "trace.csv";
    const std::vector<std::string> args = {"--type", "video", "--input", video.string(), "--trace", trace.string()};
    ASSERT_EQ(glimmerscan(args, dir, false).status, 0);
    EXPECT_EQ(read_csv(trace).at(0).back(), "full_frame_change") << "without the check, the trace is as before";
    ASSERT_EQ(glimmerscan(args, dir).status, 0);
    const auto rows = read_csv(trace);
    ASSERT_EQ(rows.size(), 31u);
    const std::vector<std::string>& header = rows[0];
    ASSERT_GE(header.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(header.end() - 3, header.end()),
              (std::vector<std::string>{"full_frame_change", "luminance_change", "red_measure"}));
    EXPECT_EQ(rows[1][header.size() - 2], "") << "frame 0 has no change";
    // Frame 3 is the first white one: from dark red (0.01), a change of about +0.99; the
    // dark red frames have a red measure of about 14.5.
    EXPECT_NEAR(std::stod(rows[4][header.size() - 2]), 0.99, 0.02);
    EXPECT_NEAR(std::stod(rows[3].back()), 14.5, 2.0);
    EXPECT_NEAR(std::stod(rows[4].back()), 0.0, 0.5);
}

TEST(EndToEndPhotosensitivity, FailuresAreReportedLikeTheTraces) {
    TempDir dir;
    const fs::path video = dir / "rec.mp4";
    testing_support::write_h264_recording(video, frames_of(0.5, 30, blink(5, kBlack, kWhite)), 30);
    const fs::path out = dir / "out.json";
    const std::string missing = (dir / "missing" / "check.json").string();
    const auto r = run_command({testing_support::glimmerscan_bin(), "--type", "video", "--input", video.string(),
                                "--output", out.string(), "--photosensitivity", missing});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "Cannot write " + missing + "\n");
    EXPECT_EQ(json::parse(read_file(out))["input_type"], "video") << "the result document is written first";

    // A field without size is a configuration error before any frame is read.
    for (const char* option : {"--photosensitivity-field-width", "--photosensitivity-field-height"}) {
        fs::remove(out);
        const auto bad = run_command({testing_support::glimmerscan_bin(), "--type", "video", "--input",
                                      video.string(), "--output", out.string(), "--photosensitivity",
                                      (dir / "c.json").string(), option, "0"});
        EXPECT_EQ(bad.exit_code, 2);
        std::string key = std::string(option).substr(2);
        std::replace(key.begin(), key.end(), '-', '_');
        EXPECT_EQ(bad.err, "Config error: " + key + " must be above 0\n");
        EXPECT_FALSE(fs::exists(out));
    }
}

}  // namespace
