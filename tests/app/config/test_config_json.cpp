/*
 * Tests how apply_json_config and load_config_file turn JSON text into a FlashParams record. Each
 * check compares whole records field by field through the parameter table, so a stray change to
 * any unrelated field also fails. Table cases show numbers being taken, narrowed to float,
 * truncated or ignored, and stage lists filtered element by element. Wrongly typed metadata and
 * switches instead throw ConfigError with an exact message. A sweep applies one value of each JSON
 * type to every key, and fixture tests cover missing files, trailing text and invalid JSON.
 */
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config_error.hpp"
#include "config/config_file.hpp"
#include "config/json_config.hpp"
#include "config/param_table.hpp"
#include "test_support.hpp"

namespace {

using app::ParamRow;
using flash::FlashParams;
using flash::VideoSimRatioStage;
using nlohmann::json;

// Keys whose fields differ between two records.
std::vector<std::string> differing_keys(FlashParams a, FlashParams b) {
    std::vector<std::string> keys;
    for (const ParamRow& row : app::param_table()) {
        // Each row's member is called on both records and the two results are compared with ==.
        // The keys come out in table order.
        const bool same = std::visit([&](auto field) { return field(a) == field(b); }, row.member);
        if (!same) {
            keys.push_back(row.key);
        }
    }
    return keys;
}

// Parsing starts from a default record, so every key the text does not name keeps its default.
FlashParams applied(const std::string& text) {
    FlashParams p;
    app::apply_json_config(p, json::parse(text));
    return p;
}

// Names become test names, so they hold only letters, digits and underscores.
struct ConfigCase {
    const char* name;
    const char* document;
    std::function<void(FlashParams&)> expect;  // edits the defaults into the expected record
};

class JsonConfigCases : public ::testing::TestWithParam<ConfigCase> {};

// An empty difference proves both that the expected fields changed and that no other field moved.
// Any mismatch is reported by its key.
TEST_P(JsonConfigCases, YieldsExactlyTheExpectedRecord) {
    const ConfigCase& c = GetParam();
    FlashParams expected;
    c.expect(expected);
    EXPECT_EQ(differing_keys(applied(c.document), expected), std::vector<std::string>{});
}

// Cases whose edit does nothing assert that the document leaves every field at its default.
// Numbers show the range rules: 2147483648 is one past INT32_MAX, so that stage is dropped while
// [1, 0.5] stays. −2147483648 is exactly INT32_MIN and is taken. 250.9 and −3.7 truncate toward
// zero to 250 and −3.
const ConfigCase kConfigCases[] = {
    {"empty_object", "{}", [](FlashParams&) {}},
    {"array_document", "[1, 2]", [](FlashParams&) {}},
    {"null_document", "null", [](FlashParams&) {}},
    {"integer_for_double", R"({"stable_ratio": 1})", [](FlashParams& p) { p.segmentation.stable_ratio = 1.0; }},
    {"float_for_int64_ignored", R"({"vsp_max_stable_time_ms": 2500.0})", [](FlashParams&) {}},
    {"integer_for_int64", R"({"vsp_max_stable_time_ms": 2500})",
     [](FlashParams& p) { p.segmentation.vsp_max_stable_time_ms = 2500; }},
    {"string_for_double_ignored", R"({"stable_ratio": "0.9"})", [](FlashParams&) {}},
    {"float_field_narrowed", R"({"sf_white_mts": 0.1})",
     [](FlashParams& p) { p.region_mode.sf_white_mts = 0.1f; }},
    {"empty_stage_list", R"({"video_sim_ratio_stages": []})",
     [](FlashParams& p) { p.video_mode.video_sim_ratio_stages.clear(); }},
    // [7] too short, "x" not an array, 8.5 not an integer; the third element of [9, 0.1, 3]
    // is ignored.
    {"stage_shapes", R"({"video_sim_ratio_stages": [[5, 0.6], [7], "x", [8.5, 0.2], [9, 0.1, 3]]})",
     [](FlashParams& p) { p.video_mode.video_sim_ratio_stages = {{5, 0.6}, {9, 0.1}}; }},
    {"stage_order_kept", R"({"video_sim_ratio_stages": [[30, 1], [10, 2]]})",
     [](FlashParams& p) { p.video_mode.video_sim_ratio_stages = {{30, 1.0}, {10, 2.0}}; }},
    {"stage_count_beyond_int32_skipped", R"({"video_sim_ratio_stages": [[2147483648, 0.5], [1, 0.5]]})",
     [](FlashParams& p) { p.video_mode.video_sim_ratio_stages = {{1, 0.5}}; }},
    {"stage_list_not_array_kept", R"({"video_sim_ratio_stages": {"a": 1}})", [](FlashParams&) {}},
    {"blurred_times_truncated", R"({"blurred_image_time_list": [100, 250.9, -3.7]})",
     [](FlashParams& p) { p.step.blurred_image_time_list = {100, 250, -3}; }},
    {"blurred_not_array_ignored", R"({"blurred_image_time_list": 5})", [](FlashParams&) {}},
    {"start_timestamp_truncated", R"({"video_start_timestamp": 1700000000123.9})",
     [](FlashParams& p) { p.step.video_start_timestamp = 1700000000123; }},
    {"io_ring_slots_float_ignored", R"({"io_ring_slots": 1.0})", [](FlashParams&) {}},
    {"io_ring_slots_integer", R"({"io_ring_slots": 0})", [](FlashParams& p) { p.pass.io_ring_slots = 0; }},
    // Values an int32 field cannot hold are ignored like other wrongly typed values.
    {"int32_out_of_range_ignored",
     R"({"special_surround_window": 2147483648, "io_ring_slots": -2147483649, "sf_max_lookback_frames": -2147483648})",
     [](FlashParams& p) { p.region_mode.sf_max_lookback_frames = INT32_MIN; }},
    {"unsigned_above_int64_ignored", R"({"video_pair_far_ms": 9223372036854775808, "video_pair_near_ms": 9223372036854775807})",
     [](FlashParams& p) { p.video_mode.video_pair_near_ms = INT64_MAX; }},
    {"float_beyond_float_range_ignored", R"({"sf_white_mrt": 1e300, "sf_white_mts": -2})",
     [](FlashParams& p) { p.region_mode.sf_white_mts = -2.0f; }},
    {"keys_are_case_sensitive", R"({"Stable_Ratio": 0.1, "stable-ratio": 0.2})", [](FlashParams&) {}},
    {"unknown_keys_ignored", R"({"tuning": {"x": 1}, "stable_ratio": 0.5})",
     [](FlashParams& p) { p.segmentation.stable_ratio = 0.5; }},
    {"metadata", R"({"step_name": "unlock", "operation_type": "normal_swipe", "swipe_type": "up",
                     "action_type": "tap", "scene_type": "home", "is_lock_special": true,
                     "retain_gray_cache": true, "exact_match_as_change": true})",
     [](FlashParams& p) {
         // Five strings and three booleans. Only the first six land in the step group, while the
         // last two go to pass and similarity.
         p.step.step_name = "unlock";
         p.step.operation_type = "normal_swipe";
         p.step.swipe_type = "up";
         p.step.action_type = "tap";
         p.step.scene_type = "home";
         p.step.is_lock_special = true;
         p.pass.retain_gray_cache = true;
         p.similarity.exact_match_as_change = true;
     }},
};

// Each case's name becomes its test name, for example Documents/JsonConfigCases.stage_shapes/….
INSTANTIATE_TEST_SUITE_P(Documents, JsonConfigCases, ::testing::ValuesIn(kConfigCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The message is compared exactly against what() of the thrown ConfigError.
struct ErrorCase {
    const char* document;
    const char* message;
};

TEST(JsonConfig, WronglyTypedMetadataIsAnError) {
    const ErrorCase cases[] = {
        {R"({"step_name": 3})", "step_name must be a JSON string"},
        {R"({"scene_type": null})", "scene_type must be a JSON string"},
        {R"({"is_lock_special": 1})", "is_lock_special must be a JSON boolean"},
        {R"({"retain_gray_cache": "true"})", "retain_gray_cache must be a JSON boolean"},
        {R"({"exact_match_as_change": 1})", "exact_match_as_change must be a JSON boolean"},
        {R"({"video_start_timestamp": "5"})", "video_start_timestamp must be a JSON number"},
        {R"({"video_start_timestamp": 1e300})", "video_start_timestamp is out of the int64 range"},
        {R"({"video_start_timestamp": 18446744073709551615})",
         "video_start_timestamp is out of the int64 range"},
        {R"({"blurred_image_time_list": [1, "2"]})",
         "blurred_image_time_list[1] must be a JSON number"},
        // A metadata error wins even when lenient thresholds come before it in the file.
        {R"({"stable_ratio": 0.5, "action_type": false})", "action_type must be a JSON string"},
    };
    // A document that does not throw adds a failure and the loop moves on. An exception of any
    // other type escapes and fails the whole test.
    for (const ErrorCase& c : cases) {
        FlashParams p;
        try {
            app::apply_json_config(p, json::parse(c.document));
            ADD_FAILURE() << "no error for " << c.document;
        } catch (const app::ConfigError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.document;
        }
    }
}

// One document per JSON type, applied to every key in turn: each field either takes the
// value, ignores it, or (metadata and switches) rejects it; no other field may move.
TEST(JsonConfig, EveryJsonTypeInEveryKey) {
    enum Outcome { Applied, Ignored, Error };
    // Outcome by value type name; types not listed ignore the value, or reject it when the
    // field is strict. None of these values equals a default, except [] for the (empty)
    // blurred list, which therefore shows as unchanged.
    const std::vector<std::pair<const char*, std::map<std::string, Outcome>>> probes = {
        {"null", {}},
        {"true", {{"bool", Applied}}},
        {"false", {{"bool", Ignored}}},  // applied, but equal to both defaults
        {"7", {{"double", Applied}, {"float", Applied}, {"int64", Applied}, {"int32", Applied}}},
        {"-3", {{"double", Applied}, {"float", Applied}, {"int64", Applied}, {"int32", Applied}}},
        {"2.5", {{"double", Applied}, {"float", Applied}}},
        {"\"s\"", {{"string", Applied}}},
        {"[]", {{"int64 list", Ignored}, {"stage list", Applied}}},
        {"[[4, 0.25]]", {{"stage list", Applied}, {"int64 list", Error}}},
        {"{}", {}},
    };
    for (const auto& [value, by_type] : probes) {
        for (const ParamRow& row : app::param_table()) {
            const std::string type = app::value_type_name(row);
            const std::string key = row.key;
            // Strict means every bool and string field, plus metadata fields other than the int64
            // list. For example, "7" on a bool field is an Error, "7" on a stage list is Ignored,
            // and "[[4, 0.25]]" on the int64 list is an Error because of its non-number element.
            const bool strict = (row.group == app::ParamGroup::Metadata && type != "int64 list") ||
                                type == "bool" || type == "string";
            Outcome expected = strict ? Error : Ignored;
            if (by_type.count(type) > 0) {
                expected = by_type.at(type);
            }
            // The start time takes any number, truncating a floating one.
            if (key == "video_start_timestamp" && std::string(value) == "2.5") {
                expected = Applied;
            }
            // For example, the key stable_ratio with value 2.5 gives {"stable_ratio": 2.5}.
            const std::string doc = "{\"" + key + "\": " + value + "}";
            SCOPED_TRACE(doc);
            FlashParams p;
            // After an expected throw the record's state is not inspected, because the documents
            // guarantee nothing about it.
            if (expected == Error) {
                EXPECT_THROW(app::apply_json_config(p, json::parse(doc)), app::ConfigError);
                continue;
            }
            // ASSERT stops the whole test on an unexpected throw, since the later comparison would
            // mean nothing.
            ASSERT_NO_THROW(app::apply_json_config(p, json::parse(doc)));
            const std::vector<std::string> changed = differing_keys(p, FlashParams{});
            // Applied must change exactly the probed key and Ignored must change none. The list of
            // changed keys shows any other field that moved.
            EXPECT_EQ(changed, expected == Applied ? std::vector<std::string>{key}
                                                   : std::vector<std::string>{});
        }
    }
}

// The values mix int32, int64, double, float, an empty list and a negative timestamp. A float
// field is compared with 0.5f, which float holds exactly.
TEST(JsonConfig, AppliedValuesLandInTheirFields) {
    // Hand-picked values across the kinds; each must appear exactly in its field.
    const FlashParams p = applied(R"({"special_surround_window": 5, "sf_flash_ms_long": 250,
        "sf_error_iou": 0.25, "sf_content_pure_end": 0.5, "io_ring_slots": 2,
        "blurred_image_time_list": [], "video_start_timestamp": -40})");
    EXPECT_EQ(p.follow_hand.special_surround_window, 5);
    EXPECT_EQ(p.region_mode.sf_flash_ms_long, 250);
    EXPECT_EQ(p.region_mode.sf_error_iou, 0.25);
    EXPECT_EQ(p.region_mode.sf_content_pure_end, 0.5f);
    EXPECT_EQ(p.pass.io_ring_slots, 2);
    EXPECT_TRUE(p.step.blurred_image_time_list.empty());
    EXPECT_EQ(p.step.video_start_timestamp, -40);
}

// Other tests depend on these defaults. For example, io_ring_slots 0 and an empty stage list count
// as changes only because they differ from 8 slots and these five stages.
TEST(JsonConfig, DefaultRecordHasTheFiveStagesAndEightSlots) {
    const FlashParams p;
    EXPECT_EQ(p.video_mode.video_sim_ratio_stages,
              (std::vector<VideoSimRatioStage>{{10, 0.5}, {20, 0.4}, {30, 0.3}, {50, 0.2}, {100, 0.1}}));
    EXPECT_EQ(p.pass.io_ring_slots, 8);
}

// Each test gets a fresh temporary directory. The load helper writes the text to config.json and
// applies it to a default record.
class ConfigFile : public ::testing::Test {
protected:
    testing_support::TempDir dir;

    FlashParams load(const std::string& content) {
        const auto path = dir / "config.json";
        testing_support::write_file(path, content);
        FlashParams p;
        app::load_config_file(p, path.string());
        return p;
    }
};

// The file was never written, so loading throws nothing and leaves every field at its default.
TEST_F(ConfigFile, MissingFileIsPassedOverSilently) {
    FlashParams p;
    ASSERT_NO_THROW(app::load_config_file(p, (dir / "absent.json").string()));
    EXPECT_TRUE(differing_keys(p, FlashParams{}).empty());
}

// Only the first JSON value is read, so 0.25 is kept and the later 0.75 never applies.
TEST_F(ConfigFile, TextAfterTheFirstValueIsIgnored) {
    const FlashParams p = load("{\"stable_ratio\": 0.25} trailing words {\"stable_ratio\": 0.75}");
    EXPECT_EQ(p.segmentation.stable_ratio, 0.25);
}

// Empty text, a missing value, both comment styles and stray leading bytes all throw ConfigError,
// so comments are not accepted.
TEST_F(ConfigFile, InvalidJsonIsAConfigError) {
    for (const char* text : {"", "{\"stable_ratio\": }", "// comment\n{}", "{\"a\": 1 /* c */}",
                             "\xff\xfe{}"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(load(text), app::ConfigError);
    }
}

}  // namespace
