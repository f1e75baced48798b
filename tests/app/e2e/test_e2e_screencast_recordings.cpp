// Variable-rate recordings from a real recorder, through the real program: headless
// Chromium's own screencast writes a frame only when the picture changes, each with the
// compositor's time (tests/fixtures/screen, "screencasts" in its manifest). Still spells of
// seconds are single frames, so the files' average rate says nothing about when a frame is
// shown: each flash must come out at its true time, which the manifest takes from the
// page's own log, in the MP4 (90 kHz track) and in its Matroska copy (1 ms) alike.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_file;
using testing_support::TempDir;

fs::path screen_fixtures() { return testing_support::source_dir() / "tests" / "fixtures" / "screen"; }

const json& screencasts() {
    static const json manifest = json::parse(read_file(screen_fixtures() / "manifest.json"));
    return manifest.at("screencasts");
}

// The files of a manifest entry: the MP4 and its copies in other containers.
std::vector<std::string> files_of(const json& entry) {
    std::vector<std::string> files = {entry.at("file").get<std::string>()};
    for (const auto& also : entry.at("also")) {
        files.push_back(also.get<std::string>());
    }
    return files;
}

// The result document, the photosensitivity document and the trace, as written.
struct Outcome {
    std::string document;
    std::string check;
    std::string trace;
    std::vector<int64_t> slot_times;  // the trace's timestamp_ms, one per slot
};

// One run with the whole-screen detector, the photosensitivity check and the trace; a
// failed test (and an empty run) when the program fails or warns.
Outcome analyse(const fs::path& video, const TempDir& dir) {
    const fs::path out = dir / "out.json", check = dir / "check.json", trace = dir / "trace.csv";
    for (const fs::path& p : {out, check, trace}) {
        fs::remove(p);
    }
    const auto r = testing_support::run_command({testing_support::glimmerscan_bin(), "--type", "video", "--input",
                                                 video.string(), "--output", out.string(), "--photosensitivity",
                                                 check.string(), "--full-frame-flash", "--trace", trace.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    if (r.exit_code != 0) {
        return {};
    }
    Outcome run{read_file(out), read_file(check), read_file(trace), {}};
    // Every row after the header starts with two plain numbers: index, timestamp_ms.
    std::istringstream rows(run.trace);
    std::string row;
    std::getline(rows, row);
    while (std::getline(rows, row)) {
        const std::size_t comma = row.find(',');
        run.slot_times.push_back(std::stoll(row.substr(comma + 1, row.find(',', comma + 1) - comma - 1)));
    }
    return run;
}

// The time from one slot to the next, on average (the trace's times are rounded to whole ms).
double slot_ms(const Outcome& run) {
    return static_cast<double>(run.slot_times.back() - run.slot_times.front()) /
           static_cast<double>(run.slot_times.size() - 1);
}

// The flashes of `kind` in a manifest entry (every flash when `kind` is empty), as
// [start_ms, end_ms].
std::vector<std::pair<double, double>> labelled(const json& entry, const std::string& kind = "") {
    std::vector<std::pair<double, double>> flashes;
    for (const auto& f : entry.at("flashes")) {
        if (kind.empty() || f.at("kind") == kind) {
            flashes.emplace_back(f.at("start_ms").get<double>(), f.at("end_ms").get<double>());
        }
    }
    return flashes;
}

// "[start, end] " per flash, from the documents' start_time_ms and end_time_ms.
std::string describe(const std::vector<std::pair<double, double>>& flashes) {
    std::string text;
    for (const auto& [start, end] : flashes) {
        text += "[" + std::to_string(static_cast<int64_t>(start)) + ", " + std::to_string(static_cast<int64_t>(end)) +
                "] ";
    }
    return text.empty() ? "none" : text;
}

std::vector<std::pair<double, double>> times_of(const json& items) {
    std::vector<std::pair<double, double>> times;
    for (const auto& f : items) {
        times.emplace_back(f.at("start_time_ms").get<double>(), f.at("end_time_ms").get<double>());
    }
    return times;
}

// Every found flash at its labelled times, within `tolerance` ms, one for one.
void expect_at_true_times(const std::vector<std::pair<double, double>>& found,
                          const std::vector<std::pair<double, double>>& truth, double tolerance) {
    ASSERT_EQ(found.size(), truth.size()) << "found " << describe(found) << "; labelled " << describe(truth);
    for (std::size_t i = 0; i < truth.size(); ++i) {
        SCOPED_TRACE("flash " + std::to_string(i));
        EXPECT_NEAR(found[i].first, truth[i].first, tolerance);
        EXPECT_NEAR(found[i].second, truth[i].second, tolerance);
    }
}

// Each flash of the recordings at its true time in the photosensitivity document and, for
// the whole-screen ones, in the result document; the strobe fails the check with its four
// flashes in a second, in a window that starts when the strobe does, five seconds in.
TEST(EndToEndScreencastRecordings, FlashesComeOutAtTheirTrueTimes) {
    ASSERT_FALSE(screencasts().empty());
    TempDir dir;
    for (const auto& entry : screencasts()) {
        ASSERT_TRUE(entry.at("variable_rate").get<bool>());
        const auto frame_times = entry.at("frame_times_ms").get<std::vector<double>>();
        ASSERT_EQ(frame_times.size(), entry.at("frames").get<std::size_t>());
        double shortest = frame_times.back();
        for (std::size_t i = 1; i < frame_times.size(); ++i) {
            shortest = std::min(shortest, frame_times[i] - frame_times[i - 1]);
        }
        for (const std::string& file : files_of(entry)) {
            SCOPED_TRACE(file);
            const Outcome run = analyse(screen_fixtures() / file, dir);
            ASSERT_GE(run.slot_times.size(), 2u);

            // The analysis runs on a grid of equal slots (timestamps rounded to whole ms),
            // fine enough to show every frame, and spanning the recording to its last frame.
            const double slot = slot_ms(run);
            double uneven = 0.0;
            for (std::size_t i = 1; i < run.slot_times.size(); ++i) {
                uneven = std::max(uneven, std::abs(static_cast<double>(run.slot_times[i] - run.slot_times[i - 1]) - slot));
            }
            EXPECT_LE(uneven, 1.0) << "slots from " << slot << " ms apart on average";
            EXPECT_LE(slot, shortest) << "slots longer than the shortest time between two frames";
            EXPECT_EQ(run.slot_times.front(), 0);
            EXPECT_NEAR(static_cast<double>(run.slot_times.back()), frame_times.back(), slot)
                << "the last slot must show the last frame, recorded at " << frame_times.back() << " ms";
            const double tolerance = std::max(slot, 20.0);

            const json check = json::parse(run.check);
            const json& general = check.at("general");
            EXPECT_EQ(check.at("verdict"), entry.at("verdict"));
            EXPECT_EQ(general.at("max_per_second"), entry.at("max_per_second"));
            {
                SCOPED_TRACE("photosensitivity flashes");
                expect_at_true_times(times_of(general.at("flashes")), labelled(entry), tolerance);
            }
            EXPECT_EQ(check.at("red").at("max_per_second"), 0);
            const json& windows = general.at("failing_windows");
            if (entry.at("verdict") == "fail") {
                // One window, from the first flash's start to the last flash's end.
                EXPECT_EQ(windows.size(), 1u) << windows.dump();
                if (windows.size() == 1) {
                    const auto flashes = labelled(entry);
                    const double start = windows[0].at("start_time_ms").get<double>();
                    EXPECT_GT(start, 500.0) << "the strobe starts seconds into the recording";
                    EXPECT_NEAR(start, flashes.front().first, tolerance);
                    EXPECT_NEAR(windows[0].at("end_time_ms").get<double>(), flashes.back().second, tolerance);
                    EXPECT_EQ(windows[0].at("flashes"), flashes.size());
                }
            } else {
                EXPECT_TRUE(windows.empty()) << windows.dump();
            }

            // The whole-screen flashes, each a finding of its own; the half-screen strobe
            // is none.
            const json document = json::parse(run.document);
            json whole_screen = json::array();
            for (const auto& f : document.at("findings")) {
                if (f.at("flash_type") == "full_frame_flash") {
                    whole_screen.push_back(f);
                }
            }
            SCOPED_TRACE("full_frame_flash findings");
            expect_at_true_times(times_of(whole_screen), labelled(entry, "brightness"), tolerance);
        }
    }
}

// The Matroska copy holds the same frames at the same times as the MP4, only its clock
// counts in milliseconds instead of 1/90000 s (and OpenCV states its rate as 1000 a
// second, the clock's, where it states the MP4's average): it is the same recording and
// gets the same analysis, byte for byte.
TEST(EndToEndScreencastRecordings, EveryContainerOfARecordingIsAnalysedAlike) {
    ASSERT_FALSE(screencasts().empty());
    TempDir dir;
    for (const auto& entry : screencasts()) {
        const std::vector<std::string> files = files_of(entry);
        ASSERT_GE(files.size(), 2u);
        const Outcome mp4 = analyse(screen_fixtures() / files[0], dir);
        ASSERT_GE(mp4.slot_times.size(), 2u);
        for (std::size_t i = 1; i < files.size(); ++i) {
            SCOPED_TRACE(files[i] + " against " + files[0]);
            const Outcome copy = analyse(screen_fixtures() / files[i], dir);
            ASSERT_GE(copy.slot_times.size(), 2u);
            EXPECT_EQ(copy.slot_times.size(), mp4.slot_times.size())
                << "slots in the grid: a slot every " << slot_ms(copy) << " ms against every " << slot_ms(mp4)
                << " ms";
            EXPECT_EQ(copy.check, mp4.check);
            EXPECT_EQ(copy.document, mp4.document);
            EXPECT_TRUE(copy.trace == mp4.trace) << "the traces differ";
        }
    }
}

}  // namespace
