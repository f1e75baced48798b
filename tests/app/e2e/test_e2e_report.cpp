// --report, --trace and --progress on the real program: the run and its document stay
// exactly as they are without them, the trace carries the pass's similarities and the run's scenes, and a
// view that cannot be written fails the run after the document.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "flash/frame_feed.hpp"
#include "flash/image_flash_analyzer.hpp"
#include "sources/dir_source.hpp"
#include "swipe_recording.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::TempDir;
using testing_support::write_file;

// Parses the file with Python's csv module in strict mode and hands the rows back as JSON, so the
// trace's quoting is checked by a separate parser rather than by splitting on commas. The header
// row comes first.
std::vector<std::vector<std::string>> read_csv(const fs::path& path) {
    const auto r = run_command({"/usr/bin/python3", "-c", R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f, strict=True))))
)", path.string()});
    // This check does not stop the test, so the parse below still runs on whatever the script
    // printed.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return json::parse(r.out).get<std::vector<std::vector<std::string>>>();
}

// The swipe recording with the step that switches the swipe detector on, so that every
// input type has a finding to show.
struct Recording {
    // The directory must be declared before `frames` and `step`, because members are built in
    // declaration order and both paths are made from `dir`.
    TempDir dir;
    fs::path frames = dir / "frames";
    fs::path step = dir / "step.json";
    Recording() {
        // The frames are written before the step file, and both exist before any run reads them.
        testing_support::write_swipe_recording(frames);
        write_file(step, R"({"operation_type": "normal_swipe", "action_type": "side_swipe"})");
    }
    // Builds a zero-padded file name: frame(38) gives `frames/frame_0038.png`.
    std::string frame(int i) const {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", i);
        return (frames / name).string();
    }
};

struct RunResult {
    int status;
    std::string out, err, document;
};

// Puts the binary in front and `--output` after the caller's options. `document` stays empty when
// no output file appears, so a run that wrote nothing can be told apart.
RunResult run_glimmerscan(std::vector<std::string> args, const fs::path& output) {
    args.insert(args.begin(), testing_support::glimmerscan_bin());
    args.insert(args.end(), {"--output", output.string()});
    const auto r = run_command(args);
    return {r.exit_code, r.out, r.err, fs::exists(output) ? read_file(output) : std::string()};
}

// For each input type, a plain run is the reference. A run with `--report` and `--trace`, and
// another with `--progress`, must match its standard output, its status and its document byte for
// byte.
TEST(E2eReport, OptionsChangeNothingOfTheRunOnEveryInputType) {
    Recording rec;
    std::string list;
    // Frames 28 to 55, twenty-eight paths, make up the list input.
    for (int i = 28; i < 56; ++i) {
        list += rec.frame(i) + "\n";
    }
    write_file(rec.dir / "frames.txt", list);
    const std::string sample = (testing_support::source_dir() / "examples/sample.mp4").string();
    const std::string sample_step = (testing_support::source_dir() / "examples/sample_step.json").string();
    const std::vector<std::vector<std::string>> cases = {
        {"--type", "dir", "--input", rec.frames.string(), "--frame-interval-ms", "16", "--config", rec.step.string()},
        {"--type", "video", "--input", sample, "--config", sample_step},
        {"--type", "image", "--input", rec.frame(38), "--input", rec.frame(39)},
        {"--type", "list", "--input", (rec.dir / "frames.txt").string(), "--frame-interval-ms", "16", "--config",
         rec.step.string()},
    };
    for (const auto& args : cases) {
        // `args[1]` is the value after `--type`. It names the case and its view files.
        SCOPED_TRACE(args[1]);
        const RunResult plain = run_glimmerscan(args, rec.dir / "plain.json");
        ASSERT_EQ(plain.status, 0) << plain.err;
        auto with_views = args;
        const fs::path report = rec.dir / (args[1] + ".html"), trace = rec.dir / (args[1] + ".csv");
        with_views.insert(with_views.end(), {"--report", report.string(), "--trace", trace.string()});
        const RunResult viewed = run_glimmerscan(with_views, rec.dir / "viewed.json");
        EXPECT_EQ(viewed.status, 0);
        EXPECT_EQ(viewed.out, plain.out);
        EXPECT_EQ(viewed.err, plain.err);
        EXPECT_EQ(viewed.document, plain.document) << "the document must stay byte-identical";

        const json doc = json::parse(plain.document);
        // The two-image run may find nothing. Every other input must have findings, so the checks
        // on anchors and pictures below test something.
        if (args[1] != "image") {
            EXPECT_FALSE(doc["findings"].empty());
        }
        const std::string page = read_file(report);
        // Findings are numbered from 1. Each has an anchor, and the next number must have none, so
        // the count is exact.
        for (std::size_t k = 1; k <= doc["findings"].size(); ++k) {
            EXPECT_NE(page.find("id=\"finding-" + std::to_string(k) + "\""), std::string::npos);
        }
        EXPECT_EQ(page.find("id=\"finding-" + std::to_string(doc["findings"].size() + 1) + "\""), std::string::npos);
        if (!doc["findings"].empty()) {
            // For a video too: the pictures were taken before its frame files went.
            EXPECT_NE(page.find("data:image/jpeg;base64,"), std::string::npos) << "pictures of the frames";
        }
        // Only region-mode findings have a changed area to outline.
        EXPECT_EQ(page.find("<span class=\"outline\" style="), std::string::npos);
        // The trace holds a header and one row per frame, so at least three rows means at least
        // two frames.
        const auto rows = read_csv(trace);
        EXPECT_GE(rows.size(), 3u);
        // Every finding's frames carry its type in the trace.
        for (const auto& f : doc["findings"]) {
            // Row i + 1 is frame i, because row 0 is the header. Column 6 is matched by substring,
            // so a frame that carries several types still passes.
            for (int i = f["start_frame"].get<int>(); i <= f["end_frame"].get<int>(); ++i) {
                EXPECT_NE(rows.at(static_cast<std::size_t>(i) + 1).at(6).find(f["flash_type"].get<std::string>()),
                          std::string::npos);
            }
        }

        // The progress goes to the standard error stream only, in lines that end.
        auto with_progress = args;
        with_progress.push_back("--progress");
        const RunResult shown = run_glimmerscan(with_progress, rec.dir / "shown.json");
        EXPECT_EQ(shown.status, 0);
        EXPECT_EQ(shown.out, plain.out);
        EXPECT_EQ(shown.document, plain.document) << "the document must stay byte-identical";
        // The frame total is the number of rows less the header.
        const std::string frames = std::to_string(rows.size() - 1);
        const std::string stages = "segmenting scenes\ndetecting flashes\n";
        ASSERT_GT(shown.err.size(), stages.size());
        EXPECT_EQ(shown.err.substr(shown.err.size() - stages.size()), stages);
        // The progress redraws its line with '\r'. Everything after the last '\r' is the final
        // drawing, and `rfind(…, 0) == 0` tests that it starts with the full "N/N frames" count.
        const std::string pass = shown.err.substr(0, shown.err.size() - stages.size());
        const std::string last_drawing = pass.substr(pass.rfind('\r') + 1);
        EXPECT_EQ(last_drawing.rfind("measuring similarity: " + frames + "/" + frames + " frames", 0), 0u)
            << last_drawing;
        // Every input, a video too (its container's count), tells its total from the first drawing.
        const std::string first_drawing = pass.substr(0, pass.find_first_of("\r\n", 1));
        EXPECT_NE(first_drawing.find("/" + frames + " frames"), std::string::npos) << first_drawing;
        // The final drawing must end its line before the stage lines follow.
        EXPECT_EQ(last_drawing.back(), '\n');
    }
}

// Repeats the run's analysis in-process, with the same 16 ms interval and the default parameters.
// Each trace row is then compared with it field by field.
TEST(E2eReport, TraceHoldsThePassSimilaritiesAndTheRunsScenes) {
    Recording rec;
    const fs::path trace = rec.dir / "trace.csv";
    const RunResult run = run_glimmerscan({"--type", "dir", "--input", rec.frames.string(), "--frame-interval-ms", "16",
                                     "--trace", trace.string()},
                                    rec.dir / "out.json");
    ASSERT_EQ(run.status, 0) << run.err;

    app::SourceOptions source;
    source.frame_interval_ms = 16;
    flash::FileFeed feed(app::load_dir_frames(rec.frames.string(), source));
    const flash::Analysis analysis = flash::ImageFlashAnalyzer(flash::FlashParams{}).run(feed);
    ASSERT_FALSE(analysis.scenes.empty());

    const auto rows = read_csv(trace);
    // One row per analysed frame, plus the header.
    ASSERT_EQ(rows.size(), analysis.frames.size() + 1);
    ASSERT_EQ(rows[0].back(), "full_frame_change") << "the full-frame measure is written with the defaults too";
    ASSERT_EQ(analysis.full_frame_change.size(), analysis.frames.size());
    // Scenes cover the half-open ranges [start, end). A frame in no scene keeps empty strings,
    // which must match an empty cell.
    std::vector<std::string> scene(analysis.frames.size()), kind(analysis.frames.size());
    for (std::size_t s = 0; s < analysis.scenes.size(); ++s) {
        for (int32_t i = analysis.scenes[s].start; i < analysis.scenes[s].end; ++i) {
            scene[static_cast<std::size_t>(i)] = std::to_string(s);
            kind[static_cast<std::size_t>(i)] = flash::scene_name(analysis.scenes[s].scene_type);
        }
    }
    for (std::size_t i = 0; i < analysis.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto& row = rows[i + 1];
        EXPECT_EQ(row[0], std::to_string(analysis.frames[i].index));
        EXPECT_EQ(row[1], std::to_string(analysis.frames[i].timestamp_ms));
        EXPECT_EQ(row[2], analysis.frames[i].path);
        // An exact comparison: the written text must read back as the very float the analyzer
        // computed.
        EXPECT_EQ(std::stof(row[3]), analysis.frames[i].similarity);
        EXPECT_EQ(row[4], scene[i]);
        EXPECT_EQ(row[5], kind[i]);
        // The full-frame measure is taken from the last column, whatever the count of columns
        // before it.
        EXPECT_NEAR(std::stod(row.back()), analysis.full_frame_change[i], 1e-6);
    }
}

// Each view option in turn points into a directory that does not exist. The run must exit with 2
// and say so, yet its document must already be written.
TEST(E2eReport, AViewThatCannotBeWrittenFailsTheRunAfterTheDocument) {
    Recording rec;
    const std::string missing = (rec.dir / "missing" / "view").string();
    for (const char* option : {"--report", "--trace"}) {
        SCOPED_TRACE(option);
        // `option + 2` skips the leading "--", so the outputs are `report.json` and `trace.json`.
        const fs::path output = rec.dir / (std::string(option + 2) + ".json");
        const RunResult run = run_glimmerscan({"--type", "image", "--input", rec.frame(38), "--input", rec.frame(39),
                                         option, missing},
                                        output);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "Cannot write " + missing + "\n");
        // The document still parses, so it was complete before the view failed.
        EXPECT_EQ(json::parse(run.document)["input_type"], "image") << "the document is written first";
    }
}

// The names file replaces the title, the input list and the frame paths in the report only. The
// output document keeps the paths read.
TEST(E2eReport, ReportNamesReplaceTheTitleInputsAndFrameNamesButNotTheDocument) {
    Recording rec;
    std::string list;
    for (int i = 28; i < 56; ++i) {
        list += rec.frame(i) + "\n";
    }
    write_file(rec.dir / "frames.txt", list);
    const std::vector<std::string> args = {"--type", "list", "--input", (rec.dir / "frames.txt").string(),
                                           "--frame-interval-ms", "16", "--config", rec.step.string()};
    const RunResult plain = run_glimmerscan(args, rec.dir / "plain.json");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const json doc = json::parse(plain.document);
    ASSERT_FALSE(doc["findings"].empty());
    json frames = json::object();
    // Each read path maps to a shown name with '<' and '>', which the page must escape.
    for (int i = 28; i < 56; ++i) {
        frames[rec.frame(i)] = "shown <" + std::to_string(i) + ">.png";
    }
    write_file(rec.dir / "names.json",
               json{{"title", "My swipe & more"}, {"inputs", {"28 shots"}}, {"frames", frames}}.dump());
    auto named = args;
    const fs::path report = rec.dir / "named.html";
    named.insert(named.end(), {"--report", report.string(), "--report-names", (rec.dir / "names.json").string()});
    const RunResult run = run_glimmerscan(named, rec.dir / "named.json");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.document, plain.document) << "the document keeps the paths the run read";
    const std::string page = read_file(report);
    EXPECT_NE(page.find("<title>glimmerscan report · My swipe &amp; more</title>"), std::string::npos);
    EXPECT_NE(page.find("<li><code dir=\"auto\">28 shots</code></li>"), std::string::npos);
    // The list starts at file 28, so frame index f is file 28 + f. A finding starting at frame 3
    // shows "shown &lt;31&gt;.png".
    const int first = doc["findings"][0]["start_frame"];
    EXPECT_NE(page.find("shown &lt;" + std::to_string(28 + first) + "&gt;.png"), std::string::npos);
    // No path the run read may leak into the page, neither the frame directory nor the list file.
    EXPECT_EQ(page.find(rec.frames.string()), std::string::npos) << "no path the run read";
    EXPECT_EQ(page.find("frames.txt"), std::string::npos);

    // A names file that cannot be used fails the run, after the document, and says why.
    for (const std::string& content : {std::string("[1]"), std::string(R"({"frames": {"a": 1}})")}) {
        SCOPED_TRACE(content);
        write_file(rec.dir / "bad.json", content);
        auto bad = args;
        bad.insert(bad.end(), {"--report", report.string(), "--report-names", (rec.dir / "bad.json").string()});
        const RunResult refused = run_glimmerscan(bad, rec.dir / "bad-out.json");
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("--report-names: " + (rec.dir / "bad.json").string()), std::string::npos)
            << refused.err;
        // Even when the names are refused, the document is identical to the plain run's.
        EXPECT_EQ(refused.document, plain.document);
    }
}

}  // namespace
