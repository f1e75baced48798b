// The parameters a report lists as changed, with their value and where they were set.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/changed_params.hpp"
#include "config/cli_overrides.hpp"
#include "config/config_file.hpp"
#include "run/command_line.hpp"
#include "test_support.hpp"

namespace {

cxxopts::ParseResult parse(std::vector<std::string> args) {
    static cxxopts::Options options = app::make_command_line_options();
    args.insert(args.begin(), "glimmerscan");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return options.parse(static_cast<int>(argv.size()), argv.data());
}

TEST(ChangedParams, ValueAndSourceOfEveryParameterOffItsDefault) {
    testing_support::TempDir dir;
    const auto config = dir / "step.json";
    testing_support::write_file(config, R"({"stable_ratio": 0.5, "lock_split_similarity": 0.2,
        "sf_scene_mid_sim": 0.9, "step_name": "unlock \"home\"", "video_sim_ratio_stages": [[10, 0.5]],
        "video_high_similarity": 0.98})");
    flash::FlashParams from_file;
    app::load_config_file(from_file, config.string());
    flash::FlashParams final_params = from_file;
    // The option overrides one file value and puts another back to its default.
    app::apply_cli_overrides(final_params,
                             parse({"--stable-ratio", "0.9", "--video-high-similarity", "0.99", "--io-ring-slots", "0"}));

    const auto changed = app::changed_params(from_file, final_params);
    std::vector<std::vector<std::string>> rows;
    for (const auto& c : changed) {
        rows.push_back({c.key, c.value, c.source});
    }
    // lock_split_similarity (0.2) and video_high_similarity (put back by the option) are defaults.
    const std::vector<std::vector<std::string>> expected = {
        {"stable_ratio", "0.9", "option"},
        {"video_sim_ratio_stages", "[[10,0.5]]", "file"},
        {"sf_scene_mid_sim", "0.9", "file"},  // a single-precision field, written as set
        {"step_name", "\"unlock \\\"home\\\"\"", "file"},
        {"io_ring_slots", "0", "option"},
    };
    for (const auto& row : expected) {
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row[0] << " " << row[1];
    }
    EXPECT_EQ(rows.size(), expected.size());
    EXPECT_TRUE(app::changed_params(flash::FlashParams{}, flash::FlashParams{}).empty());
}

}  // namespace
