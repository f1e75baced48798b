// Golden result documents: the recordings the other tests make are analysed by the real
// program and every document is compared byte for byte with a committed file under
// tests/golden/documents/<rules>/. Each rule set is a configuration laid over every case
// (the default rules lay nothing over them), so the documents of another set of rules sit
// in a folder of their own. The plain sequential pass (ring slots 0) and the pass that
// keeps every gray frame must write the same bytes as the default run. After a deliberate
// change of results, regenerate with GLIMMERSCAN_UPDATE_GOLDEN=1 and review the diff.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "follow_hand_recording.hpp"
#include "frame_fixtures.hpp"
#include "phone_screens.hpp"
#include "region_recordings.hpp"
#include "swipe_recording.hpp"
#include "test_support.hpp"
#include "video_scene_recording.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::TempDir;

// One recording and how it is analysed. Inputs are written below the case's directory
// and named relative to it (the program runs there), so documents hold no temporary path.
struct DocumentCase {
    const char* name;
    const char* type;
    // Writes the input and returns the --input values.
    std::function<std::vector<std::string>(const TempDir&)> input;
    json config;                       // configuration keys of the case (null: none)
    std::vector<std::string> options;  // further options
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

// A configuration laid over every case, and the folder of its documents.
struct RuleSet {
    const char* folder;
    json config;
};

const std::vector<RuleSet> rule_sets = {
    {"default", json()},
    // Every exact correlation of 1 read as a change: the documents made before that rule.
    {"exact_match_as_change", json{{"exact_match_as_change", true}}},
};

// Ways of running one case that must all give the same document (checked under the
// default rules; the other rule sets differ in the measure only, not in the pass).
const std::vector<std::vector<std::string>> equivalent_runs = {
    {},
    {"--io-ring-slots", "0"},
    {"--io-ring-slots", "2", "--retain-gray-cache"},
};

fs::path example(const char* name) { return testing_support::source_dir() / "examples" / name; }

json example_config(const char* name) { return json::parse(testing_support::read_file(example(name))); }

std::vector<std::string> phone_video(const TempDir& dir, double fps) {
    testing_support::write_video(dir / "phone.mp4", testing_support::phone_screen_frames(), fps);
    return {"phone.mp4"};
}

std::vector<std::string> awkward_directory(const TempDir& dir) {
    fs::create_directories(dir / "frames");
    testing_support::write_awkward_phone_directory(dir / "frames");
    return {"frames"};
}

// The phone frames listed with a comment, a blank line and a path where nothing exists.
std::vector<std::string> phone_list(const TempDir& dir) {
    fs::create_directories(dir / "frames");
    const flash::FrameList frames = testing_support::write_frames(dir / "frames", testing_support::phone_screen_frames());
    std::string list = "# phone frames\n\n";
    for (const flash::FrameRecord& f : frames) {
        list += "frames/" + fs::path(f.path).filename().string() + "\n";
        if (f.index == 3) {
            list += "frames/missing.png\n";
        }
    }
    testing_support::write_file(dir / "frames.txt", list);
    return {"frames.txt"};
}

// The white flash frame and the still frame after it.
std::vector<std::string> image_pair(const TempDir& dir) {
    fs::create_directories(dir / "frames");
    testing_support::write_frames(dir / "frames", testing_support::phone_screen_frames());
    return {"frames/f13.png", "frames/f14.png"};
}

using RegionWriter = testing_support::RegionRecording (*)(const fs::path&);

std::function<std::vector<std::string>(const TempDir&)> region_recording(RegionWriter write) {
    return [write](const TempDir& dir) {
        fs::create_directories(dir / "frames");
        write(dir / "frames");
        return std::vector<std::string>{"frames"};
    };
}

const json region_config = {{"stable_max_rect_area_ratio", testing_support::region_max_rect_area_ratio},
                            {"stable_ratio", testing_support::region_stable_ratio}};

std::function<std::vector<std::string>(const TempDir&)> video_scene(testing_support::Video video) {
    return [video](const TempDir& dir) {
        testing_support::write_video_scene_recording(dir / "frames", video, {20, 26, 80, 99});
        return std::vector<std::string>{"frames"};
    };
}

std::vector<std::string> video_scene_mp4(const TempDir& dir) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < 60; ++i) {
        const int k = i % 30;
        const bool blank = k == 20 || k == 26;
        frames.push_back(testing_support::video_scene_screen(
            blank ? testing_support::Video::blank : testing_support::Video::playing, i, 1));
    }
    testing_support::write_video(dir / "video_scene.mp4", frames, 60.0);
    return {"video_scene.mp4"};
}

std::function<std::vector<std::string>(const TempDir&)> follow_hand(testing_support::OddFrame odd) {
    return [odd](const TempDir& dir) {
        testing_support::write_follow_hand_recording(dir / "frames", odd);
        return std::vector<std::string>{"frames"};
    };
}

std::vector<std::string> swipe(const TempDir& dir) {
    testing_support::write_swipe_recording(dir / "frames");
    return {"frames"};
}

const std::vector<DocumentCase> cases = {
    {"sample_video", "video", [](const TempDir&) { return std::vector<std::string>{example("sample.mp4").string()}; },
     json(), {}},
    {"sample_video_swipe_step", "video",
     [](const TempDir&) { return std::vector<std::string>{example("sample.mp4").string()}; },
     example_config("sample_step.json"), {}},
    {"phone_video", "video", [](const TempDir& d) { return phone_video(d, 30.0); }, json(), {}},
    {"phone_video_60fps", "video", [](const TempDir& d) { return phone_video(d, 60.0); }, json(), {}},
    {"phone_video_60fps_lock_special", "video", [](const TempDir& d) { return phone_video(d, 60.0); },
     json{{"is_lock_special", true}}, {}},
    // A scene counted as video at a lower share of high similarities: "stable_video".
    {"phone_video_60fps_video_mode", "video", [](const TempDir& d) { return phone_video(d, 60.0); },
     json{{"video_scene_similarity_ratio_max", 0.9}}, {}},
    {"phone_video_fps_override", "video", [](const TempDir& d) { return phone_video(d, 30.0); }, json(),
     {"--fps", "62.5"}},
    {"awkward_directory", "dir", awkward_directory, json(), {}},
    {"awkward_directory_follow_hand", "dir", awkward_directory,
     json{{"operation_type", "follow_hand_swipe"}, {"special_surround_sim_min", 0.0}}, {"--frame-interval-ms", "16"}},
    {"phone_list", "list", phone_list, json(), {"--frame-interval-ms", "16"}},
    {"image_pair", "image", image_pair, json(), {}},
    {"region_blink", "dir", region_recording(testing_support::write_blink_recording), region_config, {}},
    {"region_level_fade", "dir", region_recording(testing_support::write_level_fade_recording), region_config, {}},
    {"region_content_flash", "dir", region_recording(testing_support::write_content_flash_recording), region_config,
     {}},
    {"region_blink_default_limits", "dir", region_recording(testing_support::write_blink_recording), json(), {}},
    {"video_scene_playing", "dir", video_scene(testing_support::Video::playing), json(), {}},
    {"video_scene_paused", "dir", video_scene(testing_support::Video::paused), json(), {}},
    {"video_scene_paused_play_video_step", "dir", video_scene(testing_support::Video::paused),
     example_config("stable_video_play_video.json"), {}},
    {"video_scene_video", "video", video_scene_mp4, json(), {}},
    {"swipe_normal_swipe_step", "dir", swipe, json{{"step_name", "swipe"}, {"operation_type", "normal_swipe"}},
     {"--frame-interval-ms", "16"}},
    {"swipe_without_step", "dir", swipe, json(), {"--frame-interval-ms", "16"}},
    {"follow_hand_white_frame", "dir", follow_hand(testing_support::OddFrame::white),
     json{{"operation_type", "follow_hand_swipe"}}, {"--frame-interval-ms", "16"}},
    {"follow_hand_blended_frame", "dir", follow_hand(testing_support::OddFrame::blended),
     json{{"operation_type", "follow_hand_swipe"}, {"special_surround_sim_min", 0.2}},
     {"--frame-interval-ms", "16"}},
};

std::string run_case(const DocumentCase& c, const RuleSet& rules, const TempDir& dir,
                     const std::vector<std::string>& inputs, const std::vector<std::string>& run) {
    std::vector<std::string> argv = {testing_support::glimmerscan_bin(), "--type", c.type};
    for (const std::string& input : inputs) {
        argv.insert(argv.end(), {"--input", input});
    }
    json config = c.config.is_null() ? json::object() : c.config;
    if (!rules.config.is_null()) {
        config.update(rules.config);
    }
    if (!config.empty()) {
        testing_support::write_file(dir / "step.json", config.dump());
        argv.insert(argv.end(), {"--config", "step.json"});
    }
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), run.begin(), run.end());
    argv.insert(argv.end(), {"--output", "out.json"});
    const testing_support::CommandResult result = testing_support::run_command(argv, dir.path());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "") << "no scene may lose its findings";
    std::string document = testing_support::read_file(dir / "out.json");
    fs::remove(dir / "out.json");
    // A list source reports absolute paths: the case's directory becomes "<case>".
    const std::string prefix = dir.path().string();
    for (std::size_t at = document.find(prefix); at != std::string::npos; at = document.find(prefix, at)) {
        document.replace(at, prefix.size(), "<case>");
    }
    return document;
}

class GoldenDocuments : public testing::TestWithParam<DocumentCase> {};

TEST_P(GoldenDocuments, MatchTheCommittedDocuments) {
    const DocumentCase& c = GetParam();
    TempDir dir;
    const std::vector<std::string> inputs = c.input(dir);
    for (const RuleSet& rules : rule_sets) {
        SCOPED_TRACE(rules.folder);
        const fs::path golden = testing_support::source_dir() / "tests" / "golden" / "documents" / rules.folder /
                                (std::string(c.name) + ".json");
        const std::string document = run_case(c, rules, dir, inputs, equivalent_runs.front());
        if (std::getenv("GLIMMERSCAN_UPDATE_GOLDEN") != nullptr) {
            fs::create_directories(golden.parent_path());
            testing_support::write_file(golden, document);
        } else {
            const std::string expected = testing_support::read_file(golden);
            EXPECT_FALSE(expected.empty()) << "missing golden document " << golden;
            EXPECT_EQ(document, expected) << golden;
        }
        for (std::size_t k = 1; &rules == &rule_sets.front() && k < equivalent_runs.size(); ++k) {
            SCOPED_TRACE(testing::PrintToString(equivalent_runs[k]));
            EXPECT_EQ(run_case(c, rules, dir, inputs, equivalent_runs[k]), document);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, GoldenDocuments, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<DocumentCase>& param) { return std::string(param.param.name); });

}  // namespace
