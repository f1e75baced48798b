// The per-frame trace, read back by Python's csv module.
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report/trace_csv.hpp"
#include "report/write_error.hpp"
#include "report_fixture.hpp"

namespace {

using nlohmann::json;
using report_testing::RecordedRun;
using testing_support::TempDir;

// Every row of the file as a list of fields, parsed by the csv module (strict dialect:
// a malformed quote is an error).
std::vector<std::vector<std::string>> read_csv(const std::string& path) {
    // The Python script prints every row as a JSON list of lists. strict=True makes a stray or
    // unbalanced quote fail the parse instead of being read silently.
    const std::string rows = report_testing::run_python(R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f, strict=True))))
)", {path});
    return json::parse(rows).get<std::vector<std::vector<std::string>>>();
}

TEST(TraceCsv, ReadsBackWithEveryFieldIntactThroughARealCsvParser) {
    TempDir dir;
    const RecordedRun run(dir);
    const std::string path = (dir / "trace.csv").string();
    report::write_trace_csv(path, run.trace);
    const auto rows = read_csv(path);

    // One header row plus one row per frame. Eight columns, because the run has one series after
    // the seven fixed ones.
    ASSERT_EQ(rows.size(), run.trace.frames.size() + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"index", "timestamp_ms", "path", "similarity", "scene_index",
                                                 "scene_kind", "flash_types", run.trace.series[0].name}));
    for (std::size_t i = 0; i < run.trace.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto& row = rows[i + 1];
        const auto& frame = run.trace.frames[i];
        ASSERT_EQ(row.size(), 8u);
        EXPECT_EQ(row[0], std::to_string(i));
        EXPECT_EQ(row[1], std::to_string(frame.timestamp_ms));
        EXPECT_EQ(row[2], frame.name);  // commas, quotes, newlines and markup survive
        // Three decimals, reading back as the value the pass stored.
        ASSERT_EQ(row[3].size(), 5u);
        EXPECT_EQ(std::stof(row[3]), frame.similarity);
        // Scenes [0,15) [15,30) [32,40); frames 30 and 31 lie outside every scene.
        const std::string scene = i < 15 ? "0" : i < 30 ? "1" : i < 32 ? "" : "2";
        const std::string kind = i < 15 ? "STABLE" : i < 30 ? "ANIMATOR" : i < 32 ? "" : "STABLE";
        EXPECT_EQ(row[4], scene);
        EXPECT_EQ(row[5], kind);
        const std::string types = i <= 1                 ? "stable_video"
                                  : (i >= 5 && i <= 7)   ? "stable_white_trans"
                                  : (i >= 16 && i <= 29) ? "motional_swipe_pure"
                                  : i >= 38              ? "stable_content"
                                                         : "";
        EXPECT_EQ(row[6], types);
        const double value = run.trace.series[0].values[i];
        // A missing value (NaN) is written as an empty field.
        if (std::isnan(value)) {
            EXPECT_EQ(row[7], "");
        } else {
            EXPECT_EQ(std::stod(row[7]), value);  // shortest text that reads back exactly
        }
    }
}

// One case of the parameterised column test. name becomes the test's suffix. The two column
// vectors hold the expected scene_index and flash_types field for each row, in row order.
struct ColumnCase {
    const char* name;
    std::vector<int32_t> indices;  // frame numbers in recording order
    std::vector<report::Scene> scenes;
    std::vector<std::tuple<std::string, int32_t, int32_t>> findings;  // type, first, last
    std::vector<std::string> scene_column;
    std::vector<std::string> types_column;
};

class TraceColumns : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(TraceColumns, SceneAndFlashTypeColumnsFollowFrameNumbers) {
    const ColumnCase& c = GetParam();
    report::RunTrace trace;
    for (const int32_t index : c.indices) {
        // Each frame gets timestamp index × 10, the name "f<index>" and similarity 1.0, so only
        // the scene and flash-type columns vary.
        trace.frames.push_back({index, index * 10, "f" + std::to_string(index), 1.0f});
    }
    trace.scenes = c.scenes;
    for (const auto& [type, first, last] : c.findings) {
        report::Finding f;
        f.flash_type = type;
        f.start_frame = first;
        f.end_frame = last;
        trace.findings.push_back(f);
    }
    TempDir dir;
    const std::string path = (dir / "trace.csv").string();
    report::write_trace_csv(path, trace);
    const auto rows = read_csv(path);
    ASSERT_EQ(rows.size(), c.indices.size() + 1);
    for (std::size_t i = 0; i < c.indices.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(rows[i + 1][4], c.scene_column[i]);
        EXPECT_EQ(rows[i + 1][6], c.types_column[i]);
    }
}

// The case names become test names, so they must keep to letters, digits and underscores. Scenes
// are half-open and findings include their last frame. In overlapping_scenes, frame 2 lies in
// scenes 1 and 2 and takes 1, while frame 3 is outside [0,3) and takes 2. In numbered_from_100,
// [101,104) holds 101 and 103 but not 104.
INSTANTIATE_TEST_SUITE_P(
    Cases, TraceColumns,
    ::testing::Values(
        // The first scene that holds a frame wins; an empty scene holds nothing.
        ColumnCase{"overlapping_scenes", {0, 1, 2, 3}, {{1, 1, "STABLE"}, {0, 3, "STABLE"}, {2, 4, "ANIMATOR"}},
                   {}, {"1", "1", "1", "2"}, {"", "", "", ""}},
        // Scenes and findings reaching past the recording cover only its frames.
        ColumnCase{"beyond_the_end", {0, 1, 2}, {{-5, 1, "SPECIAL"}, {2, 99, "STABLE"}},
                   {{"special_follow_hand_pure", -3, 0}, {"stable_content", 2, 50}},
                   {"0", "", "1"}, {"special_follow_hand_pure", "", "stable_content"}},
        // Types of overlapping findings in finding order, each type once.
        ColumnCase{"overlapping_findings", {0, 1, 2, 3}, {},
                   {{"stable_video", 0, 2}, {"stable_content", 1, 3}, {"stable_video", 2, 2}},
                   {"", "", "", ""}, {"stable_video", "stable_video;stable_content", "stable_video;stable_content",
                                      "stable_content"}},
        // Frames numbered from 100 and with a hole: ranges are frame numbers, not places.
        ColumnCase{"numbered_from_100", {100, 101, 103, 104}, {{101, 104, "ANIMATOR"}},
                   {{"motional_swipe_pure", 102, 103}},
                   {"", "0", "0", ""}, {"", "", "motional_swipe_pure", ""}}),
    [](const ::testing::TestParamInfo<ColumnCase>& p) { return std::string(p.param.name); });

// An empty run still writes the header: seven quoted fields with no series column, ended by a
// single "\n".
TEST(TraceCsv, EmptyRunGivesTheHeaderRowOnly) {
    TempDir dir;
    const std::string path = (dir / "trace.csv").string();
    report::write_trace_csv(path, {});
    EXPECT_EQ(testing_support::read_file(path),
              "\"index\",\"timestamp_ms\",\"path\",\"similarity\",\"scene_index\",\"scene_kind\",\"flash_types\"\n");
}

TEST(TraceCsv, ReplacesAnExistingFile) {
    TempDir dir;
    const std::string path = (dir / "trace.csv").string();
    // The old 100,000-byte content must be cut away, not partly overwritten: only the header and
    // three rows remain.
    testing_support::write_file(path, std::string(100000, 'x'));
    report::write_trace_csv(path, report_testing::still_trace(3));
    EXPECT_EQ(read_csv(path).size(), 4u);
}

TEST(TraceCsv, FailureToWriteNamesThePath) {
    TempDir dir;
    const std::string cases[] = {(dir / "missing" / "trace.csv").string(), dir.path().string(), "/dev/full"};
    // Five thousand frames give enough text to make the writes to /dev/full fail.
    const report::RunTrace trace = report_testing::still_trace(5000);
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        try {
            report::write_trace_csv(path, trace);
            ADD_FAILURE() << "no error";
        } catch (const report::WriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write " + path);
        }
    }
}

TEST(TraceCsv, RefusesASeriesThatDoesNotMatchTheFrames) {
    TempDir dir;
    report::RunTrace trace = report_testing::still_trace(4);
    // Three values against four frames.
    trace.series.push_back({"change", {0.1, 0.2, 0.3}});
    const std::string path = (dir / "trace.csv").string();
    EXPECT_THROW(report::write_trace_csv(path, trace), std::invalid_argument);
    // The length check comes before the file is opened, so a refused trace leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
