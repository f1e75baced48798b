#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "region_recordings.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
using testing_support::RegionRecording;
using testing_support::TempDir;

struct Recording {
    const char* name;
    std::function<RegionRecording(const std::filesystem::path&)> write;
};

const std::vector<Recording> recordings = {
    {"blink", testing_support::write_blink_recording},
    {"level fade", testing_support::write_level_fade_recording},
    {"content flash", testing_support::write_content_flash_recording},
};

// Runs glimmerscan on the recording's directory (timestamps from the file names) and
// returns the result document.
json run_on(const TempDir& dir, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {testing_support::glimmerscan_bin(), "--type", "dir",
                                     "--input", (dir / "frames").string(),
                                     "--output", (dir / "out.json").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto result = testing_support::run_command(argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return json::parse(testing_support::read_file(dir / "out.json"));
}

std::string region_config(const TempDir& dir) {
    const auto path = dir / "step.json";
    json config = {{"stable_max_rect_area_ratio", testing_support::region_max_rect_area_ratio},
                   {"stable_ratio", testing_support::region_stable_ratio}};
    testing_support::write_file(path, config.dump());
    return path.string();
}

// The whole recording is one still scene (frames 100 ms apart never end it) and not a
// video scene (nearly every frame matches its predecessor above 0.99). Region mode then
// reports the one finding derived for each recording in region_recordings.hpp; relative
// times count from the first frame (1000 ms).
TEST(E2eStableRegions, RegionModeReportsTheDerivedFlash) {
    for (const Recording& r : recordings) {
        TempDir dir;
        std::filesystem::create_directories(dir / "frames");
        const RegionRecording rec = r.write(dir / "frames");
        const json doc = run_on(dir, {"--config", region_config(dir)});
        ASSERT_EQ(doc["findings"].size(), 1u) << r.name << "\n" << doc.dump(2);
        const json& f = doc["findings"][0];
        const auto start = static_cast<std::size_t>(rec.start_frame);
        const auto end = static_cast<std::size_t>(rec.end_frame);
        EXPECT_EQ(f["flash_type"], rec.flash_type) << r.name;
        EXPECT_EQ(f["scene"], "STABLE") << r.name;
        EXPECT_EQ(f["start_frame"], rec.start_frame) << r.name;
        EXPECT_EQ(f["end_frame"], rec.end_frame) << r.name;
        EXPECT_EQ(f["start_time_ms"], 1000 + 100 * rec.start_frame) << r.name;
        EXPECT_EQ(f["end_time_ms"], 1000 + 100 * rec.end_frame) << r.name;
        EXPECT_EQ(f["during_time_ms"], 100 * (rec.end_frame - rec.start_frame)) << r.name;
        EXPECT_EQ(f["video_start_time_ms"], 100 * rec.start_frame) << r.name;
        EXPECT_EQ(f["video_end_time_ms"], 100 * rec.end_frame) << r.name;
        EXPECT_EQ(f["path_start"], rec.files[start].string()) << r.name;
        EXPECT_EQ(f["path_end"], rec.files[end].string()) << r.name;
    }
}

TEST(E2eStableRegions, DefaultParametersReportNothing) {
    // By default only rectangles below 1 % of the picture are followed, and the rectangle
    // filter keeps only those of at least 1 %.
    for (const Recording& r : recordings) {
        TempDir dir;
        std::filesystem::create_directories(dir / "frames");
        r.write(dir / "frames");
        const json doc = run_on(dir, {});
        EXPECT_EQ(doc["findings"], json::array()) << r.name;
    }
}

TEST(E2eStableRegions, SameFindingsWithTheSequentialPassAndTheGrayCache) {
    TempDir dir;
    std::filesystem::create_directories(dir / "frames");
    const RegionRecording rec = testing_support::write_level_fade_recording(dir / "frames");
    const std::string config = region_config(dir);
    const json ring = run_on(dir, {"--config", config});
    const json cached = run_on(dir, {"--config", config, "--io-ring-slots", "0", "--retain-gray-cache"});
    ASSERT_EQ(ring["findings"].size(), 1u);
    EXPECT_EQ(cached, ring);
}

// The blink recording with frames 8-19 cut 10 rows shorter and widened by 20 columns, as
// if the capture had changed its size mid-way. At frame 9 (R back to its level) region mode
// compares R with frame 1, before R changed: both areas lie inside either size, but
// comparing the whole frames 1 and 9 fails (one is taller, the other wider), and the
// scene loses its findings. The run still succeeds and says which scene it lost.
TEST(E2eStableRegions, AFailingSceneIsReportedAndTheRunStillSucceeds) {
    TempDir dir;
    std::filesystem::create_directories(dir / "frames");
    const RegionRecording rec = testing_support::write_blink_recording(dir / "frames");
    for (std::size_t i = 8; i < rec.files.size(); ++i) {
        const cv::Mat frame = cv::imread(rec.files[i].string(), cv::IMREAD_GRAYSCALE);
        cv::Mat resized;
        cv::copyMakeBorder(frame.rowRange(0, frame.rows - 10), resized, 0, 0, 0, 20, cv::BORDER_REPLICATE);
        testing_support::write_image(rec.files[i], resized);
    }
    for (const char* slots : {"0", "8"}) {
        SCOPED_TRACE(std::string("ring slots ") + slots);
        const auto result = testing_support::run_command(
            {testing_support::glimmerscan_bin(), "--type", "dir", "--input", (dir / "frames").string(), "--output",
             (dir / "out.json").string(), "--config", region_config(dir), "--io-ring-slots", slots});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const std::string prefix = "Warning: STABLE scene, frames 0-19, lost its findings: ";
        EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
        EXPECT_NE(result.err.find("error: (-215:Assertion failed)"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
        EXPECT_EQ(json::parse(testing_support::read_file(dir / "out.json"))["findings"], json::array());
    }
}

}  // namespace
