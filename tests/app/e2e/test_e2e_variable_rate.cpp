// Variable-frame-rate recordings through the real program. A phone's screen recorder writes
// a frame only when the screen changes, each with its own time; glimmerscan analyses such
// a recording on a grid of slots at the screen's rate, slot k showing the latest frame at or
// before it, so that the variable-rate twin of a constant-rate recording (its exact repeats
// dropped, the times of the frames kept) reads as that recording: the same result document,
// trace and photosensitivity document, byte for byte. Also: the frames' times as the
// documents give them, and recordings whose times are broken.
//
// The videos are written losslessly with their times (support/timed_video.hpp): a picture
// decodes alike in a recording and in its twin.
#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "test_support.hpp"
#include "timed_video.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::TempDir;
using testing_support::TimedVideoOptions;

// ---------------------------------------------------------------------------------------
// The screen recording

const cv::Scalar kPage(32, 28, 28);      // a dark theme (BGR)
const cv::Scalar kCard(58, 50, 50);
const cv::Scalar kText(190, 190, 190);
const cv::Scalar kWhite(255, 255, 255);

// What the recording at one rate holds, as frame numbers of the constant-rate recording.
struct ScreenRecording {
    double rate = 0;
    std::vector<cv::Mat> frames;
    int scroll_first = -1;        // the first of the 10 frames of the scroll, each moved further
    int white_first = -1;         // the whole screen white, from here...
    int white_after = -1;         // ...to the first frame after it
    int strobe_first = -1;        // the first frame of the first of the 4 flashes of the top half
    int strobe_after = -1;        // the first frame after the last of them
};

// A phone's page (dark theme): status bar, app bar with a title and a badge, cards with
// lines of "text", the list scrolled up by `scroll` pixels under the app bar.
cv::Mat phone_page(int width, int height, int scroll, bool badge) {
    cv::Mat f(height, width, CV_8UC3, kPage);
    const int unit = width / 36;  // 5 pixels at 180 across
    const int bar = 11 * unit;
    // The list, drawn first so that the bars cover what scrolls under them.
    for (int card = 0; card < 8; ++card) {
        const int top = bar + unit + card * 14 * unit - scroll;
        const cv::Rect box(unit, top, width - 2 * unit, 12 * unit);
        cv::rectangle(f, box, kCard, cv::FILLED);
        cv::circle(f, {box.x + 3 * unit, box.y + 3 * unit}, 2 * unit,
                   cv::Scalar(60 + (20 * card) % 160, 120, 200 - 15 * card), cv::FILLED);
        for (int line = 0; line < 3; ++line) {
            const int length = (18 + (card * 7 + line * 5) % 12) * unit;
            cv::rectangle(f, cv::Rect(box.x + 6 * unit, box.y + (2 + 3 * line) * unit, length, unit), kText,
                          cv::FILLED);
        }
    }
    cv::rectangle(f, cv::Rect(0, 0, width, 3 * unit), cv::Scalar(18, 18, 18), cv::FILLED);   // status bar
    cv::rectangle(f, cv::Rect(2 * unit, unit, 4 * unit, unit), kText, cv::FILLED);            // its clock
    cv::rectangle(f, cv::Rect(0, 3 * unit, width, 8 * unit), cv::Scalar(52, 45, 45), cv::FILLED);  // app bar
    cv::rectangle(f, cv::Rect(2 * unit, 6 * unit, 14 * unit, 2 * unit), kWhite, cv::FILLED);    // its title
    if (badge) {
        cv::circle(f, {width - 4 * unit, 7 * unit}, 2 * unit, cv::Scalar(40, 40, 230), cv::FILLED);
    }
    return f;
}

// 3.2 s of a phone's screen recorded at `rate` (the same moments at every rate, as far as
// its frames fall): the page still; from 300 ms a scroll that moves every frame for 10
// frames; a badge that blinks twice (800-900 and 1000-1100 ms); the whole screen white
// for 50 ms (from 1205 ms); the page still for a second; then the top half of the screen
// white four times within 800 ms (100 ms from 2205 ms on, every 200 ms); the page still to
// the end. 180 x 320 pixels, which keeps the runs short.
ScreenRecording screen_recording(double rate, int width = 180, int height = 320) {
    ScreenRecording rec;
    rec.rate = rate;
    const int count = static_cast<int>(std::lround(3.2 * rate));
    auto within = [](double t, double from, double to) { return t >= from && t < to; };
    for (int i = 0; i < count; ++i) {
        const double t = i * 1000.0 / rate;
        if (rec.scroll_first < 0 && t >= 300) {
            rec.scroll_first = i;
        }
        const int moved = rec.scroll_first < 0 ? 0 : std::min(i - rec.scroll_first + 1, 10);
        const bool badge = within(t, 800, 900) || within(t, 1000, 1100);
        cv::Mat f = phone_page(width, height, moved * width / 60, badge);
        if (within(t, 1205, 1255)) {
            f.setTo(kWhite);
            rec.white_first = rec.white_first < 0 ? i : rec.white_first;
            rec.white_after = i + 1;
        }
        for (int flash = 0; flash < 4; ++flash) {
            const double from = 2205 + 200.0 * flash;
            if (within(t, from, from + 100)) {
                f(cv::Rect(0, 0, width, height / 2)).setTo(kWhite);
                rec.strobe_first = rec.strobe_first < 0 ? i : rec.strobe_first;
                rec.strobe_after = i + 1;
            }
        }
        rec.frames.push_back(f);
    }
    return rec;
}

// ---------------------------------------------------------------------------------------
// Running glimmerscan

// What one run of glimmerscan leaves: its status and messages, and the three documents
// (empty when not written).
struct Documents {
    int status = -1;
    std::string err;
    std::string result;  // the result document
    std::string trace;   // --trace
    std::string check;   // --photosensitivity
};

// glimmerscan on `video` with the full-frame flash detector, the photosensitivity check and
// the trace, its files in `dir` (made afresh), `extra` options added.
Documents analyse(const fs::path& video, const fs::path& dir, const std::vector<std::string>& extra = {}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::string> argv = {testing_support::glimmerscan_bin(),
                                     "--type",
                                     "video",
                                     "--input",
                                     video.string(),
                                     "--output",
                                     (dir / "out.json").string(),
                                     "--full-frame-flash",
                                     "--photosensitivity",
                                     (dir / "check.json").string(),
                                     "--trace",
                                     (dir / "trace.csv").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto r = testing_support::run_command(argv);
    auto text = [&](const char* name) {
        return fs::exists(dir / name) ? testing_support::read_file(dir / name) : std::string();
    };
    return {r.exit_code, r.err, text("out.json"), text("trace.csv"), text("check.json")};
}

// The runs of several videos at once (each run also uses every core for part of its time).
std::vector<Documents> analyse_all(const std::vector<std::function<Documents()>>& runs) {
    std::vector<std::future<Documents>> started;
    for (const auto& run : runs) {
        started.push_back(std::async(std::launch::async, run));
    }
    std::vector<Documents> done;
    for (auto& s : started) {
        done.push_back(s.get());
    }
    return done;
}

// A line of the trace split at its commas, quotes taken off: its text fields (the path,
// the scene's kind, the flash types) hold no comma.
std::vector<std::string> trace_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = line.find(',', from);
        std::string field = line.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (field.size() >= 2 && field.front() == '"') {
            field = field.substr(1, field.size() - 2);
        }
        fields.push_back(field);
        if (comma == std::string::npos) {
            return fields;
        }
        from = comma + 1;
    }
}

// The trace's header, and its rows after it.
std::vector<std::string> trace_header(const std::string& trace) {
    return trace_fields(trace.substr(0, trace.find('\n')));
}

std::vector<std::vector<std::string>> trace_rows(const std::string& trace) {
    std::vector<std::vector<std::string>> rows;
    std::size_t at = trace.find('\n');
    while (at != std::string::npos && at + 1 < trace.size()) {
        const std::size_t end = trace.find('\n', at + 1);
        rows.push_back(trace_fields(trace.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1)));
        at = end;
    }
    return rows;
}

int column(const std::string& trace, const std::string& name) {
    const auto names = trace_header(trace);
    const auto it = std::find(names.begin(), names.end(), name);
    EXPECT_NE(it, names.end()) << "no column " << name;
    return static_cast<int>(it - names.begin());
}

// The time glimmerscan gives frame (or slot) i of a recording at `rate`.
int64_t time_of(int i, double rate) { return std::llround(i * 1000.0 / rate); }

// What is wrong with the trace's frames, when it is not `count` frames labelled
// "video:frame=i" at i x 1000 / rate ms; else "".
std::string wrong_times(const std::string& trace, std::size_t count, double rate) {
    const auto rows = trace_rows(trace);
    if (rows.size() != count) {
        return std::to_string(rows.size()) + " frames, not " + std::to_string(count);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string time = std::to_string(time_of(static_cast<int>(i), rate));
        const std::string label = "video:frame=" + std::to_string(i);
        if (rows[i].size() < 3) {
            return "row " + std::to_string(i) + " has too few fields";
        }
        if (rows[i][1] != time || rows[i][2] != label) {
            return "row " + std::to_string(i) + " is " + rows[i][1] + " ms, " + rows[i][2] + "; not " + time + " ms, " +
                   label;
        }
    }
    return "";
}

// The documents must be byte-identical (the messages are the caller's to check): on a
// difference, says where the first one is.
void expect_same_documents(const Documents& got, const Documents& expected, const std::string& what) {
    EXPECT_EQ(got.status, expected.status) << what << ": " << got.err;
    EXPECT_FALSE(expected.result.empty()) << what;
    EXPECT_EQ(got.result, expected.result) << what << ": result document";
    EXPECT_EQ(got.check, expected.check) << what << ": photosensitivity document";
    if (got.trace != expected.trace) {
        const auto a = trace_rows(got.trace), b = trace_rows(expected.trace);
        std::string first;
        for (std::size_t i = 0; i < std::max(a.size(), b.size()) && first.empty(); ++i) {
            if (i >= a.size() || i >= b.size() || a[i] != b[i]) {
                first = "first different row: " + std::to_string(i) + " (" + std::to_string(a.size()) + " rows, " +
                        std::to_string(b.size()) + " expected)";
            }
        }
        ADD_FAILURE() << what << ": the traces differ; " << first;
    }
}

// ---------------------------------------------------------------------------------------
// The writer of timed videos, checked with ffprobe and OpenCV

// What the container keeps of a time: MP4 and MPEG-TS 1/90000 s (ffprobe prints
// microseconds), Matroska milliseconds.
double stored_precision_ms(const fs::path& video) {
    return video.extension() == ".mkv" ? 0.5 : 0.01;
}

// ffprobe reads the times asked for, in order, counted from the first frame (an MP4 drops
// the fraction of a millisecond of its first time, MPEG-TS starts where its muxer puts it),
// and OpenCV decodes every frame as given, bit for bit.
void expect_written_as_asked(const fs::path& video, const std::vector<cv::Mat>& frames,
                             const std::vector<double>& times_ms, const std::vector<std::size_t>& untimed = {}) {
    SCOPED_TRACE(video.filename().string());
    const auto probed = testing_support::probe_frames(video);
    ASSERT_EQ(probed.size(), times_ms.size());
    ASSERT_TRUE(probed.front().pts_ms.has_value());
    const double origin = *probed.front().pts_ms;
    for (std::size_t i = 0; i < probed.size(); ++i) {
        const bool timed = std::find(untimed.begin(), untimed.end(), i) == untimed.end();
        ASSERT_EQ(probed[i].pts_ms.has_value(), timed) << "frame " << i;
        if (timed) {
            EXPECT_NEAR(*probed[i].pts_ms - origin, times_ms[i] - times_ms.front(), 2 * stored_precision_ms(video))
                << "frame " << i;
        }
    }
    const auto decoded = testing_support::decode_frames(video);
    ASSERT_EQ(decoded.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(testing_support::same_picture(decoded[i], frames[i])) << "frame " << i;
    }
}

TEST(TimedVideo, WritesTheTimesAskedForAndEveryPictureAsGiven) {
    TempDir dir;
    const ScreenRecording rec = screen_recording(30, 90, 160);
    const auto twin = testing_support::vfr_twin(rec.frames, 30, 2.5, 7);
    ASSERT_LT(twin.frames.size(), rec.frames.size() / 3);
    for (const char* ext : {".mp4", ".mkv", ".ts"}) {
        const fs::path constant = dir / (std::string("constant") + ext), twin_video = dir / (std::string("twin") + ext);
        testing_support::write_constant_rate_video(constant, rec.frames, 30);
        expect_written_as_asked(constant, rec.frames, testing_support::constant_rate_times(rec.frames.size(), 30));
        testing_support::write_timed_video(twin_video, twin.frames, twin.times_ms);
        expect_written_as_asked(twin_video, twin.frames, twin.times_ms);
    }

    // Broken times: a time repeated, times going backwards (the decoding times are made up
    // to increase), a frame without a time (MPEG-TS only).
    std::vector<cv::Mat> six(rec.frames.begin() + rec.scroll_first, rec.frames.begin() + rec.scroll_first + 6);
    const std::vector<double> broken = {0, 100, 100, 50, 300, 250};
    for (const char* ext : {".mp4", ".mkv"}) {
        const fs::path video = dir / (std::string("broken") + ext);
        testing_support::write_timed_video(video, six, broken);
        expect_written_as_asked(video, six, broken);
    }
    TimedVideoOptions untimed;
    untimed.untimed_frames = {2, 4};
    testing_support::write_timed_video(dir / "untimed.ts", six, {0, 100, 200, 300, 400, 500}, untimed);
    expect_written_as_asked(dir / "untimed.ts", six, {0, 100, 200, 300, 400, 500}, {2, 4});
}

TEST(TimedVideo, TheTwinDropsExactRepeatsAndKeepsTheLastFrame) {
    const ScreenRecording rec = screen_recording(30, 90, 160);
    const auto twin = testing_support::vfr_twin(rec.frames, 30, 2.5, 3);
    ASSERT_FALSE(twin.kept.empty());
    EXPECT_EQ(twin.kept.front(), 0u);
    EXPECT_EQ(twin.kept.back(), rec.frames.size() - 1);
    for (std::size_t j = 0; j < twin.kept.size(); ++j) {
        const std::size_t i = twin.kept[j];
        const double on_grid = static_cast<double>(i) * 1000.0 / 30 + 2.5;  // every time moved by the jitter's width
        EXPECT_NEAR(twin.times_ms[j], on_grid, 2.5);
        if (i > 0 && i + 1 < rec.frames.size()) {
            EXPECT_FALSE(testing_support::same_picture(rec.frames[i], rec.frames[i - 1])) << i;
        }
        if (j > 0) {
            for (std::size_t dropped = twin.kept[j - 1] + 1; dropped < i; ++dropped) {
                EXPECT_TRUE(testing_support::same_picture(rec.frames[dropped], rec.frames[dropped - 1])) << dropped;
            }
        }
    }
    // The same seed draws the same jitter.
    EXPECT_EQ(testing_support::vfr_twin(rec.frames, 30, 2.5, 3).times_ms, twin.times_ms);
    EXPECT_NE(testing_support::vfr_twin(rec.frames, 30, 2.5, 4).times_ms, twin.times_ms);
}

// ---------------------------------------------------------------------------------------
// A constant-rate recording and its variable-rate twin

struct TwinCase {
    double rate;
    const char* extension;
    double jitter_ms;  // Matroska's rounding to milliseconds comes on top: see twin_cases()
};

void PrintTo(const TwinCase& c, std::ostream* os) {
    *os << c.rate << " fps, " << c.extension << ", jitter " << c.jitter_ms << " ms";
}

std::string case_name(const TwinCase& c) {
    std::string name = std::to_string(static_cast<int>(c.rate)) + "fps_" + std::string(c.extension + 1);
    return name + (c.jitter_ms > 0 ? "_jittered" : "_exact");
}

// Every case's documents, made once for the whole program (removed at its end): the
// table's rows share their constant-rate recordings, and the other tests read the rows'
// documents.
class VariableRate : public testing::TestWithParam<TwinCase> {
public:
    struct Pair {
        ScreenRecording recording;
        std::size_t twin_frames = 0;
        fs::path twin_video;
        Documents constant;
        Documents twin;
    };

    // The documents of the constant-rate recording at c.rate and of its twin.
    static const Pair& pair(const TwinCase& c) {
        Made& made = made_once();
        const std::string name = case_name(c);
        auto found = made.pairs.find(name);
        if (found != made.pairs.end()) {
            return found->second;
        }
        Pair p;
        p.recording = screen_recording(c.rate);
        const fs::path constant = made.dir / (std::to_string(static_cast<int>(c.rate)) + "fps" + c.extension);
        if (!fs::exists(constant)) {
            testing_support::write_constant_rate_video(constant, p.recording.frames, c.rate);
        }
        const auto twin = testing_support::vfr_twin(p.recording.frames, c.rate, c.jitter_ms,
                                                    static_cast<uint32_t>(c.rate));
        p.twin_frames = twin.frames.size();
        p.twin_video = made.dir / ("twin_" + name + c.extension);
        TimedVideoOptions options;
        options.last_duration_ms = 1000.0 / c.rate;  // as in the constant-rate recording
        testing_support::write_timed_video(p.twin_video, twin.frames, twin.times_ms, options);
        const fs::path runs = made.dir / name;
        const auto done = analyse_all({[&] { return analyse(constant, runs / "constant"); },
                                       [&] { return analyse(p.twin_video, runs / "twin"); }});
        p.constant = done[0];
        p.twin = done[1];
        return made.pairs.emplace(name, std::move(p)).first->second;
    }

    static fs::path dir() { return made_once().dir; }

private:
    struct Made {
        TempDir temp;
        fs::path dir = temp.path();
        std::map<std::string, Pair> pairs;
    };
    static Made& made_once() {
        static Made made;
        return made;
    }
};

// Matroska keeps milliseconds: its times are rounded by up to 0.5 ms, so that its jitter is
// drawn within 2 ms, for times in the file within 2.5 ms of the grid as in an MP4.
std::vector<TwinCase> twin_cases() {
    std::vector<TwinCase> cases;
    for (const double rate : {24.0, 30.0, 60.0, 90.0, 120.0}) {
        cases.push_back({rate, ".mp4", 0});
        cases.push_back({rate, ".mp4", 2.5});
        cases.push_back({rate, ".mkv", 0});
        cases.push_back({rate, ".mkv", 2.0});
    }
    return cases;
}

// The constant-rate recording reads as it always has (frames at i x 1000 / rate, every one
// of them), and holds what it was made to hold: the white screen as one full-frame flash,
// from its first frame to the first frame after it.
TEST_P(VariableRate, TheConstantRateRecordingReadsAsEver) {
    const TwinCase c = GetParam();
    const Pair& p = pair(c);
    const Documents& d = p.constant;
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.err, "");
    EXPECT_EQ(wrong_times(d.trace, p.recording.frames.size(), c.rate), "");
    const json result = json::parse(d.result);
    std::vector<json> full_frame;
    for (const json& f : result.at("findings")) {
        if (f.at("flash_type") == "full_frame_flash") {
            full_frame.push_back(f);
        }
    }
    ASSERT_EQ(full_frame.size(), 1u) << d.result;
    EXPECT_EQ(full_frame[0].at("start_frame"), p.recording.white_first);
    EXPECT_EQ(full_frame[0].at("end_frame"), p.recording.white_after);
    EXPECT_EQ(full_frame[0].at("start_time_ms"), time_of(p.recording.white_first, c.rate));
}

// The twin has fewer frames (it is a variable-rate recording) and gives the constant-rate
// recording's documents, byte for byte.
TEST_P(VariableRate, TheTwinGivesTheConstantRateRecordingsDocuments) {
    const TwinCase c = GetParam();
    const Pair& p = pair(c);
    EXPECT_LT(p.twin_frames, p.recording.frames.size() / 2);
    ASSERT_EQ(p.constant.status, 0) << p.constant.err;
    EXPECT_EQ(p.twin.err, "");
    expect_same_documents(p.twin, p.constant, "twin of " + case_name(c));
}

// The strobe after a still stretch fails the photosensitivity check in both forms, with
// its failing window from the first frame of its first flash to the frame where its last
// one is over, at the times of the constant-rate recording's frames.
TEST_P(VariableRate, TheStrobeFailsInBothFormsAtItsTrueTime) {
    const TwinCase c = GetParam();
    const Pair& p = pair(c);
    for (const Documents* d : {&p.constant, &p.twin}) {
        SCOPED_TRACE(d == &p.constant ? "constant rate" : "twin");
        ASSERT_EQ(d->status, 0) << d->err;
        const json check = json::parse(d->check);
        EXPECT_EQ(check.at("verdict"), "fail");
        EXPECT_EQ(check.at("general").at("max_per_second"), 4);
        const json& windows = check.at("general").at("failing_windows");
        ASSERT_EQ(windows.size(), 1u) << check.dump(2);
        EXPECT_EQ(windows[0].at("flashes"), 4);
        EXPECT_EQ(windows[0].at("start_time_ms"), time_of(p.recording.strobe_first, c.rate));
        EXPECT_EQ(windows[0].at("end_time_ms"), time_of(p.recording.strobe_after, c.rate));
    }
}

INSTANTIATE_TEST_SUITE_P(RatesContainersJitter, VariableRate, testing::ValuesIn(twin_cases()),
                         [](const testing::TestParamInfo<TwinCase>& row) { return case_name(row.param); });

// The plain sequential design (a video's frames written as files, one thread) and the
// report read the twin alike.
TEST(VariableRateDesigns, EveryDesignReadsTheTwinAlike) {
    const TwinCase c{60, ".mp4", 2.5};
    const VariableRate::Pair& p = VariableRate::pair(c);
    const fs::path report = VariableRate::dir() / "report.html";
    const Documents plain =
        analyse(p.twin_video, VariableRate::dir() / "plain", {"--io-ring-slots", "0", "--report", report.string()});
    EXPECT_EQ(plain.err, "");
    expect_same_documents(plain, p.constant, "the twin in the plain sequential design");
    // The report tells what the recording was and how it was read.
    const std::string page = testing_support::read_file(report);
    for (const std::string& said :
         {std::string("<dt>Variable rate, analysed at</dt><dd>60 / s</dd>"),
          "<dt>Recorded frames</dt><dd>" + std::to_string(p.twin_frames) + "</dd>",
          "<dt>Frames</dt><dd>" + std::to_string(p.recording.frames.size()) + "</dd>"}) {
        EXPECT_NE(page.find(said), std::string::npos) << said;
    }
}

// ---------------------------------------------------------------------------------------
// Broken times

// One recording with broken times: the file, and what the run must give.
struct BrokenCase {
    const char* name;
    const char* extension;
    // Breaks the times of the constant-rate recording (or more) before it is written.
    std::function<void(std::vector<cv::Mat>& frames, std::vector<double>& times, TimedVideoOptions& options)> breaks;
    // The frames a constant-rate recording (in the same container, unbroken) must show for
    // the documents to be the same; the recording's own when not set.
    std::function<std::vector<cv::Mat>(std::vector<cv::Mat>)> shown;
    int repeated;   // frames the warning says have the time of the frame before
    int went_back;  // times the warning says go back
};

// The warning of a run on `video` whose frame times repeat or go back (README, "Broken
// timing"); "" when they do neither.
std::string times_warning(const fs::path& video, int repeated, int went_back) {
    std::vector<std::string> parts;
    if (repeated > 0) {
        parts.push_back(std::to_string(repeated) + (repeated == 1 ? " frame has" : " frames have") +
                        " the time of the frame before (the later one is shown in its place)");
    }
    if (went_back > 0) {
        parts.push_back("the times go back " + std::to_string(went_back) + (went_back == 1 ? " time" : " times") +
                        " (the frames from there on are moved to follow on, one interval later)");
    }
    if (parts.empty()) {
        return "";
    }
    std::string line = "Warning: frame times of " + video.string() + ": " + parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i) {
        line += "; " + parts[i];
    }
    return line + "\n";
}

// The run on a recording at kBrokenRate whose times `c` breaks, against the constant-rate
// recording of the frames it must show.
constexpr double kBrokenRate = 30;

void expect_settled(const BrokenCase& c, const ScreenRecording& rec, const TempDir& dir) {
    std::vector<cv::Mat> frames = rec.frames;
    std::vector<double> times = testing_support::constant_rate_times(frames.size(), kBrokenRate);
    TimedVideoOptions options;
    options.declared_rate = kBrokenRate;
    options.last_duration_ms = 1000.0 / kBrokenRate;
    c.breaks(frames, times, options);
    const fs::path broken = dir / (std::string("broken") + c.extension);
    testing_support::write_timed_video(broken, frames, times, options);
    const fs::path expected_video = dir / (std::string("expected") + c.extension);
    testing_support::write_constant_rate_video(expected_video, c.shown ? c.shown(rec.frames) : rec.frames,
                                               kBrokenRate);

    const auto done = analyse_all({[&] { return analyse(broken, dir / "broken"); },
                                   [&] { return analyse(expected_video, dir / "expected"); }});
    const Documents& got = done[0];
    const Documents& expected = done[1];
    ASSERT_EQ(expected.status, 0) << expected.err;
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, times_warning(broken, c.repeated, c.went_back));
    // Every frame of the constant-rate recording, at its time.
    EXPECT_EQ(wrong_times(got.trace, rec.frames.size(), kBrokenRate), "");
    expect_same_documents(got, expected, c.name);
}

TEST(VariableRateBrokenTimes, EachIsSettledAsDocumented) {
    const ScreenRecording rec = screen_recording(kBrokenRate);
    const int s = rec.scroll_first;  // frames from here to s + 9 all differ
    const auto at = [](int i) { return static_cast<std::size_t>(i); };
    // Frame `later` shown in the slot of frame `later - 1`, which is never shown.
    auto in_place_of_previous = [at](int later) {
        return [at, later](std::vector<cv::Mat> frames) {
            frames[at(later - 1)] = frames[at(later)];
            return frames;
        };
    };
    auto from_1234 = [](auto&, auto& times, auto&) {
        for (double& t : times) {
            t += 1234;
        }
    };
    // From frame `restart` on, the clock starts again where it started (1 s: an MP4 needs
    // room below it for its decoding times, which must increase): two recordings joined.
    // The frames from there on follow on one interval after the frame before: where they
    // were.
    auto restarts_at = [](int restart) {
        return [restart](auto&, auto& times, auto&) {
            const double at_restart = times[static_cast<std::size_t>(restart)];
            for (std::size_t i = 0; i < times.size(); ++i) {
                times[i] += 1000 - (static_cast<int>(i) >= restart ? at_restart : 0);
            }
        };
    };
    const std::vector<BrokenCase> cases = {
        {"a first time of 1234 ms", ".mp4", from_1234, nullptr, 0, 0},
        {"a first time of 1234 ms", ".mkv", from_1234, nullptr, 0, 0},
        {"the twin, from 1234 ms", ".mp4",
         [&](auto& frames, auto& times, auto& options) {
             const auto twin = testing_support::vfr_twin(rec.frames, kBrokenRate, 2.5, 11);
             frames = twin.frames;
             times = twin.times_ms;
             for (double& t : times) {
                 t += 1234;
             }
             options.declared_rate = 0;
         },
         nullptr, 0, 0},
        {"a time repeated", ".mp4", [&](auto&, auto& times, auto&) { times[at(s + 4)] = times[at(s + 3)]; },
         in_place_of_previous(s + 4), 1, 0},
        {"a time repeated", ".mkv", [&](auto&, auto& times, auto&) { times[at(s + 4)] = times[at(s + 3)]; },
         in_place_of_previous(s + 4), 1, 0},
        // An MP4 stores a time that goes back with an offset from its decoding time; without
        // B-frames the decoder shows the frames in the order they are stored.
        {"the clock starting again", ".mp4", restarts_at(s + 5), nullptr, 0, 1},
        {"the clock starting again", ".mkv", restarts_at(s + 5), nullptr, 0, 1},
        {"a time repeated and the clock starting again", ".mkv",
         [&](auto& frames, auto& times, auto& options) {
             times[at(s + 2)] = times[at(s + 1)];
             restarts_at(s + 6)(frames, times, options);
         },
         in_place_of_previous(s + 2), 1, 1},
        // Put one interval after the frame before it: where it was.
        {"a frame without a time", ".ts",
         [&](auto&, auto&, auto& options) { options.untimed_frames = {static_cast<std::size_t>(s + 3)}; }, nullptr,
         0, 0},
    };
    TempDir dir;
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + c.extension + ")");
        expect_settled(c, rec, dir);
    }
}

// Two frames 25 hours apart at 60 frames a second: five million slots. The run refuses the
// recording before it decodes a frame of it.
TEST(VariableRateBrokenTimes, AGridOfMoreThanADayIsRefused) {
    TempDir dir;
    std::vector<cv::Mat> frames = {phone_page(90, 160, 0, false), phone_page(90, 160, 0, true)};
    const fs::path video = dir / "day.mkv";
    TimedVideoOptions options;
    options.declared_rate = 60;
    testing_support::write_timed_video(video, frames, {0, 25.0 * 3600 * 1000}, options);
    const fs::path out = dir / "out.json";
    // `timeout` ends a run that would analyse the whole grid instead.
    const auto r = testing_support::run_command({testing_support::program_on_path("timeout").string(), "60",
                                                 testing_support::glimmerscan_bin(), "--type", "video", "--input",
                                                 video.string(), "--output", out.string(), "--fps", "60"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    const std::string message = "Input error: " + video.string() + ": its frame times span more than 24 hours";
    EXPECT_EQ(r.err.substr(0, message.size()), message) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// ---------------------------------------------------------------------------------------
// Where the frames of a variable-rate recording appear

// Picture j of the six: stripes of two gray levels around a level of its own, each picture's
// of another width, so that each has a mean light of its own and a texture to correlate.
cv::Mat six_picture(int j) {
    const int levels[] = {40, 200, 90, 230, 20, 150};
    cv::Mat f(320, 180, CV_8UC3);
    for (int y = 0; y < f.rows; ++y) {
        const int level = levels[j] + ((y / (4 + j)) % 2 == 0 ? 12 : -12);
        f.row(y).setTo(cv::Scalar::all(level));
    }
    return f;
}

// The mean relative luminance of a six_picture, as the photosensitivity check measures it:
// the mean of its stripes' linear light.
double six_luminance(int j) {
    const int levels[] = {40, 200, 90, 230, 20, 150};
    auto linear = [](int level) {
        const double c = level / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return (linear(levels[j] + 12) + linear(levels[j] - 12)) / 2;
}

// Frames at 0, 1000, 1520, 1560, 2200 and 3200 ms, six different pictures: they lie on the
// grid of 25 frames a second (the lowest common screen rate on whose grid they all lie), so
// the recording is read as slots 0 to 80, 40 ms apart, slot k showing the latest frame at
// or before 40 k + 20 ms: picture 0 in slots 0-24, 1 in 25-37, 2 in 38, 3 in 39-54, 4 in
// 55-79, 5 in 80. The grid ends with the last frame's slot, however long the container
// says the last frame lasts (README: Matroska gives every frame one default duration).
const std::vector<double> kSixTimes = {0, 1000, 1520, 1560, 2200, 3200};

// The run on the six pictures at kSixTimes, their last lasting `last_duration_ms` (an MP4's;
// 0: 33 ms, one interval at 30 a second): `slots` slots 40 ms apart, each showing the picture of
// the latest time at or before 40 k + 20 ms.
void expect_six_in_their_slots(const fs::path& video, double last_duration_ms, int slots, const TempDir& dir) {
    std::vector<cv::Mat> pictures;
    for (int j = 0; j < 6; ++j) {
        pictures.push_back(six_picture(j));
    }
    TimedVideoOptions options;
    options.last_duration_ms = last_duration_ms;
    testing_support::write_timed_video(video, pictures, kSixTimes, options);
    const Documents d = analyse(video, dir / "run");
    ASSERT_EQ(d.status, 0) << d.err;
    EXPECT_EQ(d.err, "");
    EXPECT_EQ(wrong_times(d.trace, static_cast<std::size_t>(slots), 25), "");

    // The picture of each slot; where it changes, the slot's similarity to the one before
    // is below 1 and its light changes by the pictures' difference; elsewhere neither.
    std::vector<int> shown;
    for (int k = 0; k < slots; ++k) {
        int j = 0;
        while (j + 1 < 6 && kSixTimes[static_cast<std::size_t>(j + 1)] <= 40.0 * k + 20) {
            ++j;
        }
        shown.push_back(j);
    }
    std::vector<int> expected_changes, changes;
    std::vector<double> expected_light, light;
    double light_elsewhere = 0;
    const auto rows = trace_rows(d.trace);
    const int similarity = column(d.trace, "similarity");
    const int luminance = column(d.trace, "luminance_change");
    for (int k = 1; k < slots; ++k) {
        if (shown[k] != shown[k - 1]) {
            expected_changes.push_back(k);
            expected_light.push_back(six_luminance(shown[k]) - six_luminance(shown[k - 1]));
        }
    }
    for (int k = 1; k < static_cast<int>(rows.size()); ++k) {
        const auto& row = rows[static_cast<std::size_t>(k)];
        const double change = row.at(luminance).empty() ? 1.0 : std::stod(row.at(luminance));
        if (row.at(similarity) != "1.000") {
            changes.push_back(k);
            light.push_back(change);
        } else {
            light_elsewhere = std::max(light_elsewhere, std::abs(change));
        }
    }
    EXPECT_EQ(changes, expected_changes) << "the slots whose picture changes";
    for (std::size_t i = 0; i < std::min(light.size(), expected_light.size()); ++i) {
        EXPECT_NEAR(light[i], expected_light[i], 0.02) << "the change of light in slot " << changes[i];
    }
    EXPECT_LT(light_elsewhere, 0.001);
}

TEST(VariableRateSlots, EachFrameAppearsInTheSlotsOfItsTime) {
    TempDir dir;
    for (const char* extension : {".mp4", ".mkv"}) {
        SCOPED_TRACE(extension);
        expect_six_in_their_slots(dir / (std::string("six") + extension), 0, 81, dir);
    }
    SCOPED_TRACE(".mp4, the last frame lasting 200 ms");
    expect_six_in_their_slots(dir / "six_long.mp4", 200, 81, dir);
}

}  // namespace
