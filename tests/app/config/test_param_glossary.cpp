// The glossary of configuration keys: what it shows, and that the README carries exactly
// what the real param-glossary tool prints from the parameter table.
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.hpp"
#include "config/param_glossary.hpp"
#include "config/param_meanings.hpp"
#include "config/param_table.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;

// Scans param_table() from the start for an exact key match and returns a reference into the table
// itself. An unknown key throws invalid_argument, so a misspelt key in a test case fails loudly
// instead of being compared against some other row's default.
const app::ParamRow& row_of(const std::string& key) {
    for (const app::ParamRow& row : app::param_table()) {
        if (row.key == key) {
            return row;
        }
    }
    throw std::invalid_argument("no row " + key);
}

// The glossary's line for `key`.
std::string line_of(const std::string& glossary, const std::string& key) {
    // The pattern needs a newline before the cell and " |" after the key, so it matches only at
    // the start of a row and only the whole key cell. For "stable_ratio" it will not hit a row
    // whose key merely begins with that text, nor a mention of the key inside another row's
    // meaning.
    const std::size_t at = glossary.find("\n| `" + key + "` |");
    if (at == std::string::npos) {
        // An empty string means the key has no row; callers assert against "".
        return "";
    }
    // Takes the text from just after the newline up to the next newline, without either newline.
    // If the row is the last line and has no newline after it, find returns npos, the length
    // becomes huge, and substr keeps the rest of the string.
    return glossary.substr(at + 1, glossary.find('\n', at + 1) - at - 1);
}

// Runs the built tool with no arguments and requires exit 0 with an empty stderr. It then
// compares, line by line, the section that param_glossary_section extracts from the checked-in
// README with what the tool printed.
TEST(ParamGlossary, ReadmeSectionIsWhatTheToolPrints) {
    ChildProcess tool({PARAM_GLOSSARY_BIN});
    const ChildProcess::Exit exit = tool.wait();
    // A fatal assertion here keeps a failed run's partial output from being reported as a README
    // mismatch; the tool's stderr is attached to the failure.
    ASSERT_EQ(exit.shell_status(), 0) << tool.err();
    EXPECT_EQ(tool.err(), "");
    const std::string readme = testing_support::read_file(testing_support::source_dir() / "README.md");
    std::istringstream shown(app::param_glossary_section(readme));
    std::istringstream printed(tool.out());
    std::string shown_line;
    std::string printed_line;
    // The first line that differs says enough; the whole table twice would not.
    while (true) {
        // Both streams advance in lock step, and the loop stops only when both have run out. An
        // extra line on either side therefore still reaches the comparison below.
        const bool more_shown = static_cast<bool>(std::getline(shown, shown_line));
        const bool more_printed = static_cast<bool>(std::getline(printed, printed_line));
        if (!more_shown && !more_printed) {
            break;
        }
        // The failure message names the command that regenerates the section.
        ASSERT_EQ(shown_line, printed_line)
            << "the README's glossary differs from the parameter table: run build/tools/param-glossary --update README.md";
    }
}

// For each row in table order: its glossary line must exist, start after the previous row's line,
// and occur only once. Separately, every entry of the meanings table must carry a non-empty unit
// and meaning.
TEST(ParamGlossary, EveryKeyOnceInTableOrderWithItsUnitAndMeaning) {
    const std::string glossary = app::param_glossary();
    // Offset 0 can never be a row's position, because line_of only finds lines that follow a
    // newline. So the first row's check against 0 always has a real bound.
    std::size_t previous = 0;
    for (const app::ParamRow& row : app::param_table()) {
        const std::string line = line_of(glossary, row.key);
        ASSERT_NE(line, "") << row.key;
        // The full line text is searched, so its first occurrence is the row itself; comparing it
        // with the previous row's offset enforces table order.
        const std::size_t at = glossary.find(line);
        EXPECT_GT(at, previous) << row.key << " out of the table's order";
        // The search resumes one character past the first hit, so only a second identical row is
        // reported here.
        EXPECT_EQ(glossary.find(line, at + 1), std::string::npos) << row.key << " twice";
        previous = at;
    }
    // unit and meaning are C strings, hence STRNE rather than EXPECT_NE.
    for (const app::ParamMeaning& meaning : app::param_meanings()) {
        EXPECT_STRNE(meaning.unit, "") << meaning.key;
        EXPECT_STRNE(meaning.meaning, "") << meaning.key;
    }
}

// rfind(prefix, 0) == 0 is a starts-with test. It pins the key, option, unit and default columns
// but leaves the meaning text free. A row with no command-line option shows "(file only)" in the
// option column.
TEST(ParamGlossary, RowShowsKeyOptionUnitDefaultAndMeaning) {
    const std::string glossary = app::param_glossary();
    EXPECT_EQ(line_of(glossary, "video_scene_similarity_ratio_max").rfind(
                  "| `video_scene_similarity_ratio_max` | `--video-scene-sim-ratio` | share 0…1 | 0.3 | ", 0),
              0u);
    EXPECT_EQ(line_of(glossary, "sf_flash_ms_short").rfind("| `sf_flash_ms_short` | (file only) | ms | 100 | ", 0), 0u);
}

// Defaults read as a configuration file would set them: a float field shows the decimal
// it was written as, not its double widening (0.800000011920929).
TEST(ParamGlossary, DefaultsReadAsAConfigurationFileWritesThem) {
    // Each pair maps a key to the exact text default_text must give for it. The type comments show
    // which widening or formatting path each entry exercises.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"stable_ratio", "0.95"},             // double
        {"sf_scene_mid_sim", "0.8"},          // float
        {"sf_white_mrt", "0.9"},              // float
        {"sf_white_pd_same_dir", "40.0"},     // whole float
        {"video_avg_fps_min", "20.0"},        // whole double
        {"vsp_max_stable_time_ms", "2000"},   // int64
        {"special_surround_window", "3"},     // int32
        {"video_sim_ratio_stages", "[[10, 0.5], [20, 0.4], [30, 0.3], [50, 0.2], [100, 0.1]]"},
        {"blurred_image_time_list", "[]"},
        {"step_name", "\"\""},
        {"is_lock_special", "false"},
        {"io_ring_slots", "8"},
    };
    for (const auto& [key, text] : cases) {
        // row_of throws for an unknown key, so a renamed parameter fails here instead of passing
        // silently.
        EXPECT_EQ(app::default_text(row_of(key)), text) << key;
    }
}

// Builds a stale README: prose, then the current glossary with an invented row inserted, then more
// prose. After --update the file must be exactly the prose around the current glossary, so the
// stale row is gone and nothing outside the section changes.
TEST(ParamGlossary, UpdateRewritesOnlyTheSection) {
    testing_support::TempDir dir;
    const std::string before = "# Title\n\nProse before.\n\n";
    const std::string after = "\nProse after.\n";
    std::string stale = app::param_glossary();
    // Replacing the single leading '|' of the stable_ratio row with the invented row, a newline
    // and a fresh '|' inserts one whole line before that row.
    stale.replace(stale.find("| `stable_ratio` |"), 1, "| `old_key` | (file only) | ms | 1 | gone |\n|");
    const fs::path readme = dir / "README.md";
    testing_support::write_file(readme, before + stale + after);

    ChildProcess update({PARAM_GLOSSARY_BIN, "--update", readme.string()});
    ASSERT_EQ(update.wait().shell_status(), 0) << update.err();
    EXPECT_EQ(testing_support::read_file(readme), before + app::param_glossary() + after);
}

// The file holds only an end marker and no begin marker before it. The tool must exit with status
// 1, print the exact message, and leave the file byte for byte as it was.
TEST(ParamGlossary, UpdateOfAFileWithoutTheSectionFailsAndLeavesIt) {
    testing_support::TempDir dir;
    const fs::path readme = dir / "README.md";
    const std::string text = "# Title\n\n<!-- param-glossary: end -->\n";
    testing_support::write_file(readme, text);

    ChildProcess update({PARAM_GLOSSARY_BIN, "--update", readme.string()});
    EXPECT_EQ(update.wait().shell_status(), 1);
    EXPECT_EQ(update.err(),
              "param-glossary: no glossary section: a begin marker line followed by an end marker line\n");
    EXPECT_EQ(testing_support::read_file(readme), text);
}

}  // namespace
