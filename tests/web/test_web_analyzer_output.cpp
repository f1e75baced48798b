// What the service reads from the analyzer's output: the progress of a run and its last
// message, from hand-made outputs of every shape and from the real analyzer's; the verdict
// of its photosensitivity document by either rule.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "jobs/analyzer_output.hpp"
#include "jobs/photosensitivity_verdict.hpp"
#include "web_fixtures.hpp"
#include "web_service.hpp"

namespace {

using namespace web;
namespace ts = testing_support;

// One analyzer output and what progress_of and message_of must read from it; an empty stage or
// message means none was found, and nullopt means a count that is not known.
struct OutputCase {
    const char* name;
    const char* output;
    const char* stage;
    std::optional<int64_t> frames_done;
    std::optional<int64_t> frames_total;
    const char* message;
};

// The check's document as the analyzer writes it, cut down to what the service reads: by
// WCAG without "rule", by the broadcast rule with it and with the two bands WCAG lacks.
nlohmann::json check_document(const char* rule, const char* verdict, int general_most) {
    // Builds one colour's counts: failing windows exist by either rule, while warning and extended
    // windows are written only when a rule is named.
    const auto counts = [rule](int most, int warning, int extended, int failing) {
        nlohmann::json count = {{"max_per_second", most},
                                {"failing_windows", nlohmann::json::array()}};
        for (int i = 0; i < failing; ++i) {
            count["failing_windows"].push_back(nlohmann::json::object());
        }
        if (rule != nullptr) {
            count["warning_windows"] = nlohmann::json::array();
            count["extended_windows"] = nlohmann::json::array();
            for (int i = 0; i < warning; ++i) {
                count["warning_windows"].push_back(nlohmann::json::object());
            }
            for (int i = 0; i < extended; ++i) {
                count["extended_windows"].push_back(nlohmann::json::object());
            }
        }
        return count;
    };
    // General carries 2 warning, 1 extended and 1 failing window, red only 1 failing, so a
    // broadcast verdict totals 2 warning, 1 extended and 1 + 1 = 2 failing windows, with red's
    // most per second at 0.
    nlohmann::json doc = {{"verdict", verdict}, {"version", 1}, {"general", counts(general_most, 2, 1, 1)},
                          {"red", counts(0, 0, 0, 1)}};
    if (rule != nullptr) {
        doc["rule"] = rule;
    }
    return doc;
}

TEST(PhotosensitivityVerdict, ReadFromTheDocumentOfEitherRule) {
    using Verdict = std::optional<PhotosensitivityVerdict>;
    // A broadcast document whose red counts lack their warning band, one of the bands the verdict
    // needs.
    const nlohmann::json broadcast_without_bands = [] {
        nlohmann::json doc = check_document("broadcast", "fail", 7);
        doc["red"].erase("warning_windows");
        return doc;
    }();
    struct Case {
        const char* name;
        std::string text;
        Verdict expected;
    };
    // The verdict's fields run: verdict, general and red most per second, then warning, extended
    // and failing windows; a WCAG document has no warning or extended count.
    const std::vector<Case> cases = {
        {"WCAG: failing windows only", check_document(nullptr, "fail", 5).dump(),
         PhotosensitivityVerdict{"fail", 5, 0, std::nullopt, std::nullopt, 2}},
        {"broadcast: every band, general and red together", check_document("broadcast", "extended_fail", 5).dump(),
         PhotosensitivityVerdict{"extended_fail", 5, 0, 2, 1, 2}},
        {"broadcast: a warning", check_document("broadcast", "pass_with_warning", 4).dump(),
         PhotosensitivityVerdict{"pass_with_warning", 4, 0, 2, 1, 2}},
        // Each of these would leave the job without a verdict it can show: it fails instead.
        {"a broadcast verdict in a WCAG document", check_document(nullptr, "pass_with_warning", 4).dump(),
         std::nullopt},
        {"a rule the service does not know", check_document("ofcom", "fail", 5).dump(), std::nullopt},
        {"a band missing", broadcast_without_bands.dump(), std::nullopt},
        {"not JSON", "{\"verdict\": ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(photosensitivity_verdict_of(c.text), c.expected);
    }
}

TEST(AnalyzerOutput, ProgressAndMessageOfEveryShapeOfOutput) {
    // A carriage return ends a redrawn pass line, so only the text after the last one counts:
    // 130/480 wins over 12/480. When a pass ends with only a decoded count, the next stage's line
    // fixes the total at that count, 90 of 90. Stage lines are never the message; a warning or
    // error line is, trimmed of trailing spaces. A run cut off mid-line still yields the last
    // complete numbers, 20/40, and a stage line without numbers gives a stage and no counts.
    const std::vector<OutputCase> cases = {
        {"nothing yet", "", "", std::nullopt, std::nullopt, ""},
        {"pass line redrawn in place",
         "measuring similarity: 12/480 frames\rmeasuring similarity: 130/480 frames, 260.0 frames/s, 2 s left",
         "measuring similarity", 130, 480, ""},
        // A video's first drawing: its container's count, nothing measured yet.
        {"a total known before the first frame", "measuring similarity: 0/4800 frames", "measuring similarity", 0,
         4800, ""},
        {"total unknown while decoding", "measuring similarity: 75 frames decoded, 150.0 frames/s",
         "measuring similarity", 75, std::nullopt, ""},
        {"pass over, stages on lines of their own",
         "measuring similarity: 40 frames decoded\rmeasuring similarity: 480/480 frames, 300.0 frames/s, done\n"
         "segmenting scenes\ndetecting flashes\n",
         "detecting flashes", 480, 480, ""},
        {"a total first known when the pass ends",
         "measuring similarity: 90 frames decoded\nsegmenting scenes\n", "segmenting scenes", 90, 90, ""},
        {"warnings and the report",
         "measuring similarity: 3/3 frames, done\nsegmenting scenes\ndetecting flashes\n"
         "Warning: STABLE scene, frames 0-2, lost its findings: boom\nwriting the report\n",
         "writing the report", 3, 3, "Warning: STABLE scene, frames 0-2, lost its findings: boom"},
        {"a failure after progress is the message",
         "measuring similarity: 10/40 frames\nInput error: cannot decode frame 11   \n",
         "measuring similarity", 10, 40, "Input error: cannot decode frame 11"},
        {"a killed run ends in the middle of a pass line",
         "Config note\nmeasuring similarity: 10/40 frames\rmeasuring similarity: 20/40 fr",
         "measuring similarity", 20, 40, "Config note"},
        {"a failure before any progress", "Need at least 2 frames.\n", "", std::nullopt, std::nullopt,
         "Need at least 2 frames."},
        {"a line that only looks like progress", "measuring similarity: lots\n", "measuring similarity",
         std::nullopt, std::nullopt, ""},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Stage, done and total are compared together, so each case fixes all three.
        EXPECT_EQ(progress_of(c.output), (JobProgress{c.stage, c.frames_done, c.frames_total}));
        EXPECT_EQ(message_of(c.output), c.message);
    }
}

TEST(AnalyzerOutput, ReadsTheRealAnalyzersProgressAndMessages) {
    ts::TempDir dir;
    // Standard output and error together, as the service keeps them.
    const auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh", ts::glimmerscan_bin()};
        argv.insert(argv.end(), args.begin(), args.end());
        return ts::run_command(argv);
    };
    const ts::CommandResult ok = run({"--type", "video", "--input", web_test::sample_video().string(), "--output",
                                      (dir / "out.json").string(), "--report", (dir / "report.html").string(),
                                      "--progress"});
    // On failure the combined output is printed to show why.
    ASSERT_EQ(ok.exit_code, 0) << ok.out;
    // A finished run's last stage is the report and its pass counted every frame, so done equals a
    // total above 2.
    const JobProgress progress = progress_of(ok.out);
    EXPECT_EQ(progress.stage, "writing the report");
    ASSERT_TRUE(progress.frames_total);
    EXPECT_GT(*progress.frames_total, 2);
    EXPECT_EQ(progress.frames_done, progress.frames_total);
    // A clean run leaves no message.
    EXPECT_EQ(message_of(ok.out), "");

    // Plain text given as a video makes the analyzer fail, so its output ends in an error line.
    ts::write_file(dir / "notes.txt", "not a video\n");
    const ts::CommandResult failed = run({"--type", "video", "--input", (dir / "notes.txt").string(), "--output",
                                          (dir / "out2.json").string(), "--progress"});
    ASSERT_NE(failed.exit_code, 0);
    const std::string message = message_of(failed.out);
    EXPECT_FALSE(message.empty()) << failed.out;
    // The message must be text the analyzer wrote, found verbatim in its output.
    EXPECT_NE(failed.out.find(message), std::string::npos);
    // A carriage return here would mean a redrawn progress line had been taken for the message.
    EXPECT_EQ(message.find('\r'), std::string::npos);
}

}  // namespace
