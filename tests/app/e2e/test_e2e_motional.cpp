#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "swipe_recording.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::glimmerscan_bin;
using testing_support::run_command;
using testing_support::TempDir;

nlohmann::json analyse(const fs::path& frames, const fs::path& work, const std::string& config) {
    std::vector<std::string> argv = {glimmerscan_bin(), "--type", "dir", "--input", frames.string(),
                                     "--frame-interval-ms", "16", "--output",
                                     (work / "out.json").string()};
    if (!config.empty()) {
        testing_support::write_file(work / "step.json", config);
        argv.push_back("--config");
        argv.push_back((work / "step.json").string());
    }
    const auto result = run_command(argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return nlohmann::json::parse(testing_support::read_file(work / "out.json"));
}

}  // namespace

// Frame 39 is compared with its predecessor through the status bar alone and frame 40
// mostly through the same status bar, so the similarity falls sharply into frame 39 and
// rises sharply into frame 40: two sharp changes 16 ms apart. The middle frame 39 is
// almost all level 255; frame 40 holds level 255 on most of its pixels, frame 41 on none:
// a jump far above 0.1. The finding runs from the frame before the first change (38,
// 608 ms) to the frame after the second (40, 640 ms) and lies in the swipe's ANIMATOR
// scene, which the still frames' similarity near 1 and the swipe's below 0.95 open at 30.
TEST(EndToEndMotional, SwipeThroughAWhiteFrameNeedsASwipeStep) {
    TempDir work;
    testing_support::write_swipe_recording(work / "frames");
    const struct {
        std::string name;
        std::string config;
        bool reports;
    } cases[] = {
        {"normal swipe", R"({"step_name": "swipe", "operation_type": "normal_swipe"})", true},
        {"side swipe", R"({"step_name": "swipe", "action_type": "side_swipe"})", true},
        {"no configuration", "", false},
        {"other operation", R"({"operation_type": "click"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = analyse(work / "frames", work.path(), c.config);
        const auto& findings = doc.at("findings");
        if (!c.reports) {
            EXPECT_TRUE(findings.empty()) << findings.dump(2);
            continue;
        }
        ASSERT_EQ(findings.size(), 1u) << findings.dump(2);
        const auto& f = findings[0];
        EXPECT_EQ(f.at("flash_type"), "motional_swipe_pure");
        EXPECT_EQ(f.at("scene"), "ANIMATOR");
        EXPECT_EQ(f.at("start_frame"), 38);
        EXPECT_EQ(f.at("end_frame"), 40);
        EXPECT_EQ(f.at("start_time_ms"), 608);
        EXPECT_EQ(f.at("end_time_ms"), 640);
        EXPECT_EQ(f.at("path_start"), (work / "frames" / "frame_0038.png").string());
        EXPECT_EQ(f.at("path_end"), (work / "frames" / "frame_0040.png").string());
    }
}

// The bundled sample recording with its step file reports the swipe's white flash.
TEST(EndToEndMotional, BundledSampleReportsTheSwipeFlash) {
    TempDir work;
    const fs::path examples = testing_support::source_dir() / "examples";
    const auto result = run_command({glimmerscan_bin(), "--type", "video", "--input",
                                     (examples / "sample.mp4").string(), "--config",
                                     (examples / "sample_step.json").string(), "--output",
                                     (work / "out.json").string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto doc = nlohmann::json::parse(testing_support::read_file(work / "out.json"));
    const auto& findings = doc.at("findings");
    const auto swipe = std::count_if(findings.begin(), findings.end(), [](const auto& f) {
        return f.at("flash_type") == "motional_swipe_pure" && f.at("scene") == "ANIMATOR";
    });
    EXPECT_GE(swipe, 1) << findings.dump(2);
}
