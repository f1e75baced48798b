/*
 * Checks the parameter table that ties each configuration key to a field of flash::FlashParams, an
 * optional command-line option, a help group and a value type. The tests walk param_table() in row
 * order and check several things. Keys and options must be unique, and no two rows may reach the
 * same field, compared by that field's address in one shared record. Options must fall into the
 * six help groups in row order, and each group must carry its help title. Each field's value type
 * name must match its type. The row count, group sizes and sample keys are pinned, so adding or
 * moving a row means updating these numbers.
 */
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "config/param_table.hpp"

namespace {

using app::ParamGroup;
using app::ParamRow;
using app::param_table;

// Where a row's field lives in one shared record.
const void* field_address(const ParamRow& row) {
    // A single static record serves every call, so addresses taken for different rows point into
    // the same object and are comparable. The record is only ever read.
    static flash::FlashParams params;
    // row.member is a variant whose alternatives are callables mapping a record to one of its
    // fields. The visit returns that field's address as const void* so that fields of different
    // types can be compared.
    return std::visit([](auto field) -> const void* { return &field(params); }, row.member);
}

TEST(ParamTable, CoversEveryFieldOnceWithItsOwnKey) {
    const auto& table = param_table();
    // The exact row count is pinned; a new field needs a new row and a new count here.
    ASSERT_EQ(table.size(), 88u);
    std::set<std::string> keys;
    std::set<std::string> options;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // insert(...).second is false when the key was already present, which flags a duplicate
        // key.
        EXPECT_TRUE(keys.insert(table[i].key).second) << table[i].key;
        // Only rows that have an option must have a unique option and a non-empty help text.
        if (table[i].has_option()) {
            EXPECT_TRUE(options.insert(table[i].option).second) << table[i].option;
            EXPECT_STRNE(table[i].help, "") << table[i].key;
        }
        // Two rows reaching one field would leave another field without a row.
        for (std::size_t j = 0; j < i; ++j) {
            // Every pair of rows is compared once: with 88 rows that is 88 × 87 / 2 = 3828 address
            // comparisons.
            EXPECT_NE(field_address(table[i]), field_address(table[j])) << table[i].key << " and " << table[j].key;
        }
    }
}

// Sorts each row's option into a vector for its help group, keeping table order. Rows without an
// option are skipped, and any group not matched by the conditional chain lands in compatibility.
TEST(ParamTable, OptionsFormTheSixHelpGroupsInRowOrder) {
    std::vector<std::string> thresholds;
    std::vector<std::string> full_frame;
    std::vector<std::string> moving;
    std::vector<std::string> io;
    std::vector<std::string> compatibility;
    std::vector<std::string> photosensitivity;
    for (const ParamRow& row : param_table()) {
        if (!row.has_option()) {
            continue;
        }
        // Metadata rows must never have an option; the assertion stops before such a row is
        // counted in a group.
        ASSERT_NE(row.group, ParamGroup::Metadata) << row.key;
        (row.group == ParamGroup::Threshold   ? thresholds
         : row.group == ParamGroup::FullFrame ? full_frame
         : row.group == ParamGroup::MovingFlash ? moving
         : row.group == ParamGroup::IO        ? io
         : row.group == ParamGroup::Photosensitivity ? photosensitivity
                                              : compatibility)
            .push_back(row.option);
    }
    // The threshold group's size and a few positions are pinned, so reordering rows in that group
    // is caught.
    ASSERT_EQ(thresholds.size(), 29u);
    EXPECT_EQ(thresholds.front(), "stable-ratio");
    EXPECT_EQ(thresholds[8], "video-scene-sim-ratio");  // row 9; row 12 has no option
    EXPECT_EQ(thresholds[11], "video-low-similarity");  // row 13
    EXPECT_EQ(thresholds.back(), "special-surround-window");
    // Whole-vector comparisons fix both the members and the order of the smaller groups.
    EXPECT_EQ(io, (std::vector<std::string>{"io-ring-slots", "retain-gray-cache"}));
    // The full-frame keys are named after their option, with the "full_flash_" prefix for
    // the tuning; each has an option.
    EXPECT_EQ(full_frame, (std::vector<std::string>{"full-frame-flash", "full-flash-max-run-ms",
                                                    "full-flash-departure", "full-flash-screen-share",
                                                    "full-flash-agree-share", "full-flash-blank-share",
                                                    "full-flash-blank-tolerance", "full-flash-content-share"}));
    EXPECT_EQ(moving, (std::vector<std::string>{"moving-flash", "moving-flash-max-run-ms", "moving-flash-departure",
                                                "moving-flash-quiet-ms"}));
    // For every full-frame and moving-flash row, the option with '-' turned into '_' must equal
    // the key. For example, "full-flash-max-run-ms" becomes "full_flash_max_run_ms". A row in
    // these groups without an option would fail here as well.
    for (const ParamRow& row : param_table()) {
        if (row.group == ParamGroup::FullFrame || row.group == ParamGroup::MovingFlash) {
            std::string key = row.option;
            std::replace(key.begin(), key.end(), '-', '_');
            EXPECT_EQ(key, row.key);
        }
    }
    EXPECT_EQ(compatibility, (std::vector<std::string>{"exact-match-as-change"}));
    EXPECT_EQ(photosensitivity,
              (std::vector<std::string>{"photosensitivity-field-width", "photosensitivity-field-height",
                                        "photosensitivity-rule", "photosensitivity-display-white"}));
    // The titles each group is printed under in the help text.
    EXPECT_STREQ(app::help_group_name(ParamGroup::Threshold), "Thresholds (optional)");
    EXPECT_STREQ(app::help_group_name(ParamGroup::FullFrame), "Full-frame flashes (optional)");
    EXPECT_STREQ(app::help_group_name(ParamGroup::MovingFlash), "Flashes in moving content (optional)");
    EXPECT_STREQ(app::help_group_name(ParamGroup::IO), "I/O (optional)");
    EXPECT_STREQ(app::help_group_name(ParamGroup::Compatibility), "Compatibility (optional)");
    EXPECT_STREQ(app::help_group_name(ParamGroup::Photosensitivity), "Photosensitivity (optional)");
}

// Records value_type_name for every key. A key missing from the table reads back through
// operator[] as an empty string, so it fails as a mismatch rather than a crash.
TEST(ParamTable, ValueTypesFollowTheFields) {
    std::map<std::string, std::string> types;
    for (const ParamRow& row : param_table()) {
        types[row.key] = app::value_type_name(row);
    }
    EXPECT_EQ(types["stable_ratio"], "double");
    EXPECT_EQ(types["vsp_max_stable_time_ms"], "int64");
    EXPECT_EQ(types["video_sim_ratio_stages"], "stage list");
    EXPECT_EQ(types["special_surround_window"], "int32");
    EXPECT_EQ(types["sf_scene_mid_sim"], "float");
    EXPECT_EQ(types["step_name"], "string");
    EXPECT_EQ(types["is_lock_special"], "bool");
    EXPECT_EQ(types["blurred_image_time_list"], "int64 list");
    EXPECT_EQ(types["video_start_timestamp"], "int64");
    EXPECT_EQ(types["io_ring_slots"], "int32");
    EXPECT_EQ(types["full_frame_flash"], "bool");
    EXPECT_EQ(types["full_flash_max_run_ms"], "int64");
    EXPECT_EQ(types["full_flash_departure"], "double");
    EXPECT_EQ(types["full_flash_blank_tolerance"], "int32");
    EXPECT_EQ(types["exact_match_as_change"], "bool");
}

}  // namespace
