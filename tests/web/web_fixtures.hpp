#pragma once

// Real recordings for the service tests: frames of the bundled sample as PNG files, and the
// analyzer's own document for an input, to compare the service's results with.

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "flash/open_video.hpp"
#include "test_support.hpp"

namespace web_test {

inline std::filesystem::path sample_video() { return testing_support::source_dir() / "examples" / "sample.mp4"; }
inline std::filesystem::path sample_config() {
    return testing_support::source_dir() / "examples" / "sample_step.json";
}

// Frames first..last of the sample (60 fps) as PNG files named "<ms>.png" after their time,
// so each file's stem carries its timestamp. Returns the paths in time order.
inline std::vector<std::filesystem::path> write_sample_frames(const std::filesystem::path& dir, int first,
                                                              int last) {
    std::filesystem::create_directories(dir);
    cv::VideoCapture capture = flash::open_video(sample_video().string());
    EXPECT_TRUE(capture.isOpened());
    std::vector<std::filesystem::path> paths;
    cv::Mat frame;
    for (int i = 0; i <= last && capture.read(frame); ++i) {
        if (i < first) {
            continue;
        }
        const auto ms = static_cast<long long>(std::llround(i * 1000.0 / 60.0));
        const std::filesystem::path path = dir / (std::to_string(ms) + ".png");
        EXPECT_TRUE(cv::imwrite(path.string(), frame));
        paths.push_back(path);
    }
    return paths;
}

// Runs the real analyzer; returns its result document, or fails the test.
inline nlohmann::json analyzer_document(const std::vector<std::string>& args, std::string* text = nullptr) {
    testing_support::TempDir dir;
    std::vector<std::string> argv = {testing_support::glimmerscan_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--output", (dir / "out.json").string()});
    const testing_support::CommandResult run = testing_support::run_command(argv);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string content = testing_support::read_file(dir / "out.json");
    if (text != nullptr) {
        *text = content;
    }
    return nlohmann::json::parse(content);
}

// The same document with frame labels replaced as `labels` says.
inline nlohmann::json relabelled(nlohmann::json doc, const std::map<std::string, std::string>& labels) {
    for (auto& finding : doc["findings"]) {
        for (const char* key : {"path_start", "path_end"}) {
            const auto it = labels.find(finding[key].get<std::string>());
            if (it != labels.end()) {
                finding[key] = it->second;
            }
        }
    }
    return doc;
}

// Bytes of a small PNG image; `level` makes images differ.
inline std::string png_bytes(int level) {
    std::vector<unsigned char> buffer;
    cv::Mat image(48, 64, CV_8UC3, cv::Scalar(level, 255 - level, (level * 7) % 256));
    cv::imencode(".png", image, buffer);
    return std::string(buffer.begin(), buffer.end());
}

}  // namespace web_test
