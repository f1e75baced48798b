/*
 * Tests the command-line front end, driving argument vectors through the options from
 * make_command_line_options. The parse results go to read_run_request, decide_help or
 * apply_cli_overrides, and the help text is matched as a string. Parameters start as a
 * default-constructed FlashParams, may pass through load_config_file, and then through
 * apply_cli_overrides, so each later step wins for the fields it sets. Two tests walk param_table
 * instead of naming options, so any row added to the table is checked without editing them.
 */
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "config/cli_overrides.hpp"
#include "run/command_line.hpp"
#include "config/config_file.hpp"
#include "config/param_table.hpp"
#include "test_support.hpp"

namespace {

using app::HelpDecision;

// The program name goes first because cxxopts treats argv[0] as the program and skips it. The char
// pointers point into the strings of args, a by-value parameter that stays alive until this
// function returns.
cxxopts::ParseResult parse(std::vector<std::string> args) {
    args.insert(args.begin(), "glimmerscan");
    std::vector<char*> argv;
    for (std::string& a : args) {
        // std::string::data() gives a non-const char* from C++17, which is the pointer type argv
        // needs.
        argv.push_back(a.data());
    }
    cxxopts::Options options = app::make_command_line_options();
    return options.parse(static_cast<int>(argv.size()), argv.data());
}

// Each --input adds one entry. The test shows that neither a comma nor a space divides a value:
// "a,b" and "c d" each stay whole.
TEST(CommandLine, InputIsRepeatableAndNeverSplitAtCommas) {
    const auto r = parse({"--type", "image", "--input", "a,b", "--input", "c d", "--output", "o"});
    const app::RunRequest req = app::read_run_request(r);
    EXPECT_EQ(req.inputs, (std::vector<std::string>{"a,b", "c d"}));
    EXPECT_EQ(req.type, "image");
    EXPECT_EQ(req.output, "o");
    // Without --config the optional stays empty rather than holding an empty path.
    EXPECT_FALSE(req.config.has_value());
}

// Omitted source options read as 0; 0 is the value the sources treat as "not set".
TEST(CommandLine, SourceOptionsDefaultToZeroAndTakeTheirValues) {
    const auto defaults = app::read_run_request(parse({"--type", "dir", "--input", "d", "--output", "o"}));
    EXPECT_EQ(defaults.source.fps, 0.0);
    EXPECT_EQ(defaults.source.frame_interval_ms, 0);
    const auto given = app::read_run_request(parse({"--type", "dir", "--input", "d", "--output", "o",
                                                    "--fps", "12.5", "--frame-interval-ms",
                                                    "9000000000", "--config", "c.json"}));
    EXPECT_EQ(given.source.fps, 12.5);
    // 9000000000 is above the int32 limit of 2147483647, so frame_interval_ms has to hold 64-bit
    // values to survive this round trip.
    EXPECT_EQ(given.source.frame_interval_ms, 9000000000);  // beyond int32
    EXPECT_EQ(given.config, std::optional<std::string>("c.json"));
}

// The expected decisions show the priority. A help flag wins even when required options are
// missing (the "--help" alone case). With no help flag, a missing one of --type, --input or
// --output gives RequiredMissing. An empty command line counts as missing, not as a request for
// help.
TEST(CommandLine, HelpDecisionInOrder) {
    struct Case {
        std::vector<std::string> args;
        HelpDecision expected;
    };
    const Case cases[] = {
        {{}, HelpDecision::RequiredMissing},
        {{"--type", "dir", "--input", "d", "--output", "o"}, HelpDecision::Run},
        {{"--type", "dir", "--input", "d", "--output", "o", "-h"}, HelpDecision::HelpRequested},
        {{"--help"}, HelpDecision::HelpRequested},
        {{"--input", "d", "--output", "o"}, HelpDecision::RequiredMissing},
        {{"--type", "dir", "--output", "o"}, HelpDecision::RequiredMissing},
        {{"--type", "dir", "--input", "d"}, HelpDecision::RequiredMissing},
        // Unknown options and stray arguments are accepted and ignored.
        {{"--foo", "3", "stray", "--type", "dir", "--input", "d", "--output", "o"}, HelpDecision::Run},
    };
    for (const Case& c : cases) {
        // PrintToString puts the failing argument vector into the message, because the cases have
        // no names.
        EXPECT_EQ(app::decide_help(parse(c.args)), c.expected) << ::testing::PrintToString(c.args);
    }
}

// Each bad input fails inside parse, before any read or override step. "fast" is not a number.
// 2147483648 is one above the int32 maximum. 1.5 goes to an integer option. --type has no value.
// "maybe" is not a boolean.
TEST(CommandLine, ParseErrorsAreRaised) {
    EXPECT_THROW(parse({"--fps", "fast"}), cxxopts::exceptions::exception);
    EXPECT_THROW(parse({"--special-surround-window", "2147483648"}), cxxopts::exceptions::exception);
    EXPECT_THROW(parse({"--io-ring-slots", "1.5"}), cxxopts::exceptions::exception);
    EXPECT_THROW(parse({"--type"}), cxxopts::exceptions::exception);
    EXPECT_THROW(parse({"--retain-gray-cache=maybe"}), cxxopts::exceptions::exception);
}

// --retain-gray-cache is true when given bare, and it also takes =true or =false. Left out, it
// leaves the field at its default of false.
TEST(CommandLine, RetainGrayCacheIsASwitchThatTakesAnExplicitValue) {
    struct Case {
        std::vector<std::string> args;
        bool expected;
    };
    const Case cases[] = {
        {{}, false},
        {{"--retain-gray-cache"}, true},
        {{"--retain-gray-cache=true"}, true},
        {{"--retain-gray-cache=false"}, false},
    };
    for (const Case& c : cases) {
        flash::FlashParams p;
        app::apply_cli_overrides(p, parse(c.args));
        EXPECT_EQ(p.pass.retain_gray_cache, c.expected) << ::testing::PrintToString(c.args);
    }
    // Given on the command line, false overrides a configuration that said true.
    flash::FlashParams p;
    p.pass.retain_gray_cache = true;
    app::apply_cli_overrides(p, parse({"--retain-gray-cache=false"}));
    EXPECT_FALSE(p.pass.retain_gray_cache);
}

// Fields whose options are absent keep their prior values, as video_pair_far_ms = 777 shows. A
// negative span and zero ring slots are accepted here, so the override step does no range checks
// on these values.
TEST(CommandLine, OverridesSetOnlyTheOptionsGiven) {
    flash::FlashParams p;
    p.segmentation.stable_ratio = 0.5;  // as a configuration file would have left it
    p.video_mode.video_pair_far_ms = 777;
    app::apply_cli_overrides(p, parse({"--stable-ratio", "0.9", "--video-scene-sim-ratio", "0.125",
                                       "--motional-sharp-max-ms", "-20", "--special-surround-window",
                                       "6", "--io-ring-slots", "0"}));
    EXPECT_EQ(p.segmentation.stable_ratio, 0.9);
    EXPECT_EQ(p.video_mode.video_scene_similarity_ratio_max, 0.125);
    EXPECT_EQ(p.swipe.motional_sharp_max_span_ms, -20);
    EXPECT_EQ(p.follow_hand.special_surround_window, 6);
    EXPECT_EQ(p.pass.io_ring_slots, 0);
    EXPECT_EQ(p.video_mode.video_pair_far_ms, 777);
}

// One command line carries every option that has a row, each with a value picked from
// value_type_name. Bool rows get no value, so their bare form must set them true. 123456789012
// does not fit in 32 bits and checks that int64 fields keep full width. -7 checks that int32
// fields are signed.
TEST(CommandLine, EveryParameterOptionLandsInItsField) {
    std::vector<std::string> args;
    for (const app::ParamRow& row : app::param_table()) {
        if (!row.has_option()) {
            continue;
        }
        const std::string type = app::value_type_name(row);
        args.push_back(std::string("--") + row.option);
        if (type == "double") args.push_back("0.375");
        if (type == "int64") args.push_back("123456789012");
        if (type == "int32") args.push_back("-7");
        if (type == "string") args.push_back("given");
    }
    flash::FlashParams p;
    app::apply_cli_overrides(p, parse(args));
    for (const app::ParamRow& row : app::param_table()) {
        SCOPED_TRACE(row.key);
        const std::string type = app::value_type_name(row);
        if (!row.has_option()) {
            flash::FlashParams defaults;
            // Rows without an option must stay at their default. std::visit picks whichever
            // FieldRef alternative the row holds and compares that field in p against a fresh
            // default.
            EXPECT_TRUE(std::visit([&](auto field) { return field(p) == field(defaults); }, row.member));
        } else if (type == "double") {
            EXPECT_EQ(std::get<app::FieldRef<double>>(row.member)(p), 0.375);
        } else if (type == "int64") {
            EXPECT_EQ(std::get<app::FieldRef<int64_t>>(row.member)(p), 123456789012);
        } else if (type == "int32") {
            EXPECT_EQ(std::get<app::FieldRef<int32_t>>(row.member)(p), -7);
        } else if (type == "string") {
            EXPECT_EQ(std::get<app::FieldRef<std::string>>(row.member)(p), "given");
        } else {
            // Any type other than the four named is read as bool. A row of another type would
            // throw from std::get here.
            EXPECT_TRUE(std::get<app::FieldRef<bool>>(row.member)(p));
        }
    }
}

// Precedence: the command line overrides the configuration file, and the file overrides defaults.
TEST(CommandLine, CommandLineBeatsConfigurationFileBeatsDefaults) {
    testing_support::TempDir dir;
    const auto config = dir / "c.json";
    // The file uses row keys such as "stable_ratio", not option spellings such as
    // "--stable-ratio".
    testing_support::write_file(config, R"({"stable_ratio": 0.5, "lock_split_similarity": 0.25})");
    flash::FlashParams p;
    app::load_config_file(p, config.string());
    app::apply_cli_overrides(p, parse({"--stable-ratio", "0.9"}));
    EXPECT_EQ(p.segmentation.stable_ratio, 0.9);
    EXPECT_EQ(p.segmentation.lock_split_similarity, 0.25);
    // Set by neither source, this field keeps its FlashParams default.
    EXPECT_EQ(p.video_mode.video_high_similarity, flash::FlashParams{}.video_mode.video_high_similarity);
}

// The help must list the default group's options first, then each named group heading followed by
// that group's options, in declaration order.
TEST(CommandLineHelp, ListsTheGroupsInDeclarationOrder) {
    const std::string help = app::command_line_help(app::make_command_line_options());
    EXPECT_EQ(help.rfind("Screen flash detection", 0), 0u);
    EXPECT_NE(help.find("(ImageFlashAnalyzer)"), std::string::npos);
    EXPECT_NE(help.find("Usage:\n  glimmerscan [OPTION...]"), std::string::npos);
    // Default group first, in its own order, then the named groups.
    std::vector<std::string> in_order = {"--type", "--input", "--output", "--fps",
                                         "--frame-interval-ms", "--config", "-h, --help",
                                         " Thresholds (optional) options:"};
    for (const app::ParamRow& row : app::param_table()) {
        if (row.group == app::ParamGroup::Threshold && row.has_option()) {
            // The trailing space stops a name from matching as the prefix of a longer option, just
            // as "--photosensitivity " below avoids "--photosensitivity-field-width".
            in_order.push_back(std::string("--") + row.option + " ");
        }
    }
    in_order.push_back(" Full-frame flashes (optional) options:");
    for (const app::ParamRow& row : app::param_table()) {
        if (row.group == app::ParamGroup::FullFrame) {
            in_order.push_back(std::string("--") + row.option + " ");
        }
    }
    in_order.push_back(" Flashes in moving content (optional) options:");
    for (const app::ParamRow& row : app::param_table()) {
        if (row.group == app::ParamGroup::MovingFlash) {
            in_order.push_back(std::string("--") + row.option + " ");
        }
    }
    in_order.push_back(" I/O (optional) options:");
    in_order.push_back("--io-ring-slots");
    in_order.push_back("--retain-gray-cache");
    in_order.push_back(" Compatibility (optional) options:");
    in_order.push_back("--exact-match-as-change");
    in_order.push_back(" Report (optional) options:");
    in_order.push_back("--report");
    in_order.push_back("--trace");
    in_order.push_back(" Photosensitivity (optional) options:");
    in_order.push_back("--photosensitivity ");
    in_order.push_back("--photosensitivity-field-width");
    in_order.push_back("--photosensitivity-field-height");
    // Each item is searched for only after the end of the previous match. A wrong order therefore
    // fails at the first item that appears too early.
    std::size_t at = 0;
    for (const std::string& item : in_order) {
        const std::size_t found = help.find(item, at);
        ASSERT_NE(found, std::string::npos) << item << " not after position " << at;
        at = found + item.size();
    }
    // The source options show their default of 0.
    EXPECT_NE(help.find("Video FPS override (default: 0)"), std::string::npos);
    EXPECT_NE(help.find("(default: 0)", help.find("--frame-interval-ms")), std::string::npos);
    // No threshold option shows a default of its own.
    EXPECT_EQ(help.find("(default:", help.find("Thresholds")), std::string::npos);
}

}  // namespace
