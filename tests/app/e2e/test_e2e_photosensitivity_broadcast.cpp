// The photosensitivity check by the broadcast rule, through the real program, on small
// H.264 recordings made for the test at 25, 30 and 60 fps: the verdict, the most
// transitions in one second and every band's windows with their times, for flicker that
// fails only by transitions, flashing kept up too long, bursts with rests between them,
// red, a slow rise and a single flash; the WCAG rule on the same recordings; and the
// configuration errors.
#include <cmath>
#include <regex>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "h264_recording.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::TempDir;

// The smallest frames that keep cells of two pixels with the default field.
constexpr int kSide = 64;
const cv::Scalar kBlack(0, 0, 0);
const cv::Scalar kWhite(255, 255, 255);

// Flicker of `rate` periods a second from `from` for `seconds`: `base` with `other` in the
// second half of each period. It changes at from + k / (2 rate), k = 1 … 2 rate seconds
// (the last change back to `base` as the burst ends).
struct Burst {
    double from;
    double seconds;
    double rate;
};

using Painter = std::function<void(cv::Mat&, double t)>;

Painter bursts(std::vector<Burst> list, cv::Scalar base = kBlack, cv::Scalar other = kWhite) {
    return [=](cv::Mat& f, double t) {
        f.setTo(base);
        for (const Burst& b : list) {
            if (t >= b.from - 1e-9 && t < b.from + b.seconds - 1e-9 &&
                static_cast<long>(std::floor((t - b.from) * 2.0 * b.rate + 1e-9)) % 2 == 1) {
                f.setTo(other);
            }
        }
    };
}

std::vector<cv::Mat> frames_of(double seconds, double fps, const Painter& draw) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < static_cast<int>(std::lround(seconds * fps)); ++i) {
        cv::Mat f(kSide, kSide, CV_8UC3, kBlack);
        draw(f, i / fps);
        frames.push_back(f);
    }
    return frames;
}

// The time of the first frame at or after `seconds`: where a change made then shows.
double frame_time_ms(double seconds, double fps) { return std::ceil(seconds * fps - 1e-6) * 1000.0 / fps; }

struct Outcome {
    int status = -1;
    std::string err;
    std::string check;
};

Outcome check_of(const fs::path& video, const TempDir& dir, const std::vector<std::string>& extra) {
    const fs::path out = dir / "out.json", check = dir / "check.json";
    fs::remove(check);
    std::vector<std::string> args = {testing_support::glimmerscan_bin(), "--type",  "video",
                                     "--input",                          video.string(), "--output",
                                     out.string(),                       "--photosensitivity", check.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = run_command(args);
    return {r.exit_code, r.err, fs::exists(check) ? read_file(check) : ""};
}

const std::vector<std::string> kBroadcast = {"--photosensitivity-rule", "broadcast"};

using Windows = std::vector<std::pair<double, double>>;  // seconds of the first and last change counted

void expect_windows(const json& found, const Windows& expected, double fps, const std::string& band) {
    SCOPED_TRACE(band);
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t w = 0; w < expected.size(); ++w) {
        EXPECT_NEAR(found[w]["start_time_ms"].get<double>(), frame_time_ms(expected[w].first, fps), 1.0);
        EXPECT_NEAR(found[w]["end_time_ms"].get<double>(), frame_time_ms(expected[w].second, fps), 1.0);
        EXPECT_GE(found[w]["transitions"].get<int>(), 4);
        EXPECT_EQ(found[w]["area"], (json{{"x", 0}, {"y", 0}, {"width", kSide}, {"height", kSide}}));
    }
}

// Every case at the rates where the frames fall unevenly on its changes matters most; the
// others at one rate each, so that the table stays quick.
TEST(EndToEndPhotosensitivityBroadcast, VerdictsBandsAndTheirWindows) {
    const std::vector<double> every_rate = {25, 30, 60};
    const struct {
        const char* name;
        std::vector<double> rates;
        double seconds;
        Painter draw;
        const char* verdict;
        int general;      // most general transitions in one second
        int transitions;  // general transitions in all
        Windows warning, extended, failing;
        int red_transitions = 0;
        const char* wcag = nullptr;  // the WCAG verdict, where it is checked (at 30 fps)
    } cases[] = {
        {"2 Hz for 3 s", every_rate, 4.0, bursts({{0.5, 3, 2}}), "pass_with_warning", 5, 12, {{0.75, 3.5}}, {}, {}},
        {"2 Hz for 6 s", every_rate, 7.0, bursts({{0.5, 6, 2}}), "extended_fail", 5, 24, {}, {{0.75, 6.5}}, {},
         0, "pass"},
        // Six transitions a second, seven in the periods that begin and end with one.
        {"3 Hz for 6 s", every_rate, 7.0, bursts({{0.5, 6, 3}}), "fail", 7, 36, {}, {{0.5 + 1 / 6.0, 6.5}},
         {{0.5 + 1 / 6.0, 6.5}}, 0, "pass"},
        {"4 Hz for 1 s", every_rate, 2.0, bursts({{0.5, 1, 4}}), "fail", 8, 8, {}, {}, {{0.625, 1.5}}, 0, "fail"},
        // Two stretches of flashing of 3.75 s each: 1.75 s apart, no 5 s holds more than
        // 3.75 s of them; 0.75 s apart, some 5 s holds 4.25 s.
        {"bursts of 2 Hz for 4 s, rests of 1.5 s", {25}, 10.5, bursts({{0.5, 4, 2}, {6, 4, 2}}), "pass_with_warning",
         5, 32, {{0.75, 4.5}, {6.25, 10}}, {}, {}},
        {"bursts of 2 Hz for 4 s, rests of 0.5 s", {60}, 9.5, bursts({{0.5, 4, 2}, {5, 4, 2}}), "extended_fail", 5,
         32, {}, {{0.75, 4.5}, {5.25, 9}}, {}},
        {"a long still stretch with a single flash", {30}, 6.0, bursts({{4, 0.2, 5}}, cv::Scalar::all(40)), "pass", 2,
         2, {}, {}, {}},
        // One red transition that lasts 3 s: it lies in no one-second period. Its
        // luminance creeps by less than the noise a frame and makes no transition.
        {"a slow rise of red", {60}, 4.0,
         [](cv::Mat& f, double t) {
             f.setTo(cv::Scalar(0, 0, std::round(255 * std::min(std::max(t - 0.5, 0.0) / 3.0, 1.0))));
         },
         "pass", 0, 0, {}, {}, {}, 1},
    };
    TempDir dir;
    const fs::path video = dir / "rec.mp4";
    for (const auto& c : cases) {
        for (const double fps : c.rates) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(fps)) + " fps");
            testing_support::write_h264_recording(video, frames_of(c.seconds, fps, c.draw), fps);
            const Outcome run = check_of(video, dir, kBroadcast);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
            const json check = json::parse(run.check);
            EXPECT_EQ(check["rule"], "broadcast");
            EXPECT_EQ(check["display_white"], 200.0);
            EXPECT_EQ(check["verdict"], c.verdict);
            const json& general = check["general"];
            EXPECT_EQ(general["max_per_second"], c.general);
            EXPECT_EQ(general["transitions"].size(), static_cast<std::size_t>(c.transitions));
            expect_windows(general["warning_windows"], c.warning, fps, "warning");
            expect_windows(general["extended_windows"], c.extended, fps, "extended");
            expect_windows(general["failing_windows"], c.failing, fps, "failing");
            EXPECT_EQ(check["red"]["max_per_second"], 0);
            EXPECT_EQ(check["red"]["transitions"].size(), static_cast<std::size_t>(c.red_transitions));
            if (c.wcag != nullptr && fps == 30) {
                const Outcome wcag = check_of(video, dir, {});
                ASSERT_EQ(wcag.status, 0) << wcag.err;
                EXPECT_EQ(json::parse(wcag.check)["verdict"], c.wcag);
                EXPECT_EQ(json::parse(wcag.check).count("rule"), 0u);
            }
        }
    }
}

// The WCAG rule by name is the default, byte for byte.
TEST(EndToEndPhotosensitivityBroadcast, TheWcagRuleByNameIsTheDefault) {
    TempDir dir;
    const fs::path video = dir / "rec.mp4";
    testing_support::write_h264_recording(video, frames_of(2.0, 30, bursts({{0.5, 1, 4}})), 30);
    const Outcome plain = check_of(video, dir, {});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(check_of(video, dir, {"--photosensitivity-rule", "wcag", "--photosensitivity-display-white", "80"}).check,
              plain.check);
}

// Red flicker against a gray as bright fails by red transitions alone; a transition goes
// one way, a flash both.
TEST(EndToEndPhotosensitivityBroadcast, RedTransitionsAndTheirDirections) {
    TempDir dir;
    const fs::path video = dir / "rec.mp4";
    const double fps = 30;
    testing_support::write_h264_recording(
        video, frames_of(2.5, fps, bursts({{0.5, 1.5, 3}}, cv::Scalar::all(127), cv::Scalar(0, 0, 255))), fps);
    const Outcome run = check_of(video, dir, kBroadcast);
    ASSERT_EQ(run.status, 0) << run.err;
    const json check = json::parse(run.check);
    EXPECT_EQ(check["verdict"], "fail");
    EXPECT_EQ(check["general"]["max_per_second"], 0);
    const json& red = check["red"];
    EXPECT_EQ(red["max_per_second"], 7);
    ASSERT_EQ(red["transitions"].size(), 8u);
    for (std::size_t t = 0; t < red["transitions"].size(); ++t) {
        EXPECT_EQ(red["transitions"][t]["direction"], t % 2 == 0 ? "redder" : "less_red") << t;
    }
    expect_windows(red["failing_windows"], {{0.5 + 1 / 6.0, 0.5 + 8 / 6.0}}, fps, "failing");
    EXPECT_EQ(red["transitions"][0]["start_frame"], 20);
    EXPECT_EQ(red["transitions"][0]["end_frame"], 20);
}

// The display's white sets the threshold, 20 cd/m² with the darker state below 160 cd/m²:
// gray 0.30 against 0.39 of relative luminance changes by 18 cd/m² on a white of 200 and
// by 22.5 on one of 250; gray 0.55 against 0.70 has its darker state at 110 cd/m² on a
// white of 200 and at 165 on one of 300.
TEST(EndToEndPhotosensitivityBroadcast, TheDisplaysWhiteSetsTheThreshold) {
    const auto gray_of = [](double luminance) {
        const double v = luminance <= 0.0031308 ? luminance * 12.92 : 1.055 * std::pow(luminance, 1 / 2.4) - 0.055;
        return cv::Scalar::all(std::round(v * 255));
    };
    const struct {
        double darker, lighter;
        const char* white;
        const char* verdict;
    } cases[] = {
        {0.30, 0.39, "200", "pass"},
        {0.30, 0.39, "250", "fail"},
        {0.55, 0.70, "200", "fail"},
        {0.55, 0.70, "300", "pass"},
    };
    TempDir dir;
    const fs::path video = dir / "rec.mp4";
    double made = -1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.darker) + " against " + std::to_string(c.lighter) + " on " + c.white);
        if (made != c.darker) {
            testing_support::write_h264_recording(
                video, frames_of(2.5, 30, bursts({{0.5, 1.5, 3}}, gray_of(c.darker), gray_of(c.lighter))), 30);
            made = c.darker;
        }
        const Outcome run =
            check_of(video, dir, {"--photosensitivity-rule", "broadcast", "--photosensitivity-display-white", c.white});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(json::parse(run.check)["verdict"], c.verdict);
    }
}

// Real recordings of Chromium (tests/fixtures/screen): each labelled flash is two
// transitions, at its first frame and at the frame where it is over. Four white flashes
// within a quarter of a second are eight transitions and fail; two flashes 1.5 s apart
// pass; three flashes within 300 ms of a variable-rate screencast (a burst WCAG passes)
// are a warning.
TEST(EndToEndPhotosensitivityBroadcast, RealScreenRecordings) {
    const fs::path fixtures = testing_support::source_dir() / "tests" / "fixtures" / "screen";
    const json manifest = json::parse(read_file(fixtures / "manifest.json"));
    const struct {
        const char* file;
        const char* verdict;
        int most;
    } cases[] = {
        {"browser_dark_white_burst.mp4", "fail", 8},
        {"browser_dark_two_flashes_apart.mp4", "pass", 2},
        {"screencast_white_burst.mp4", "pass_with_warning", 6},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome run = check_of(fixtures / c.file, dir, kBroadcast);
        ASSERT_EQ(run.status, 0) << run.err;
        const json check = json::parse(run.check);
        EXPECT_EQ(check["verdict"], c.verdict);
        EXPECT_EQ(check["general"]["max_per_second"], c.most);
        for (const auto& entry : manifest.at("photosensitivity")) {
            if (entry.at("file") != c.file) {
                continue;
            }
            std::vector<int> labelled, found;
            for (const auto& f : entry.at("flashes")) {
                const std::vector<int> range = f.at("range").get<std::vector<int>>();
                labelled.insert(labelled.end(), {range[0], range[1]});
            }
            for (const auto& t : check["general"]["transitions"]) {
                found.push_back(t["start_frame"].get<int>());
            }
            EXPECT_EQ(found, labelled);
        }
    }
}

// The frames shown by the filmstrip of the element with id `id`, in order.
std::vector<int> strip_frames(const std::string& page, const std::string& id) {
    const std::size_t from = page.find("id=\"" + id + "\"");
    if (from == std::string::npos) {
        return {};
    }
    const std::string window = page.substr(from, page.find("</div></div>", from) - from);
    const std::regex figure("<figure class=\"shot[^\"]*\" data-frame=\"([0-9]+)\"");
    std::vector<int> frames;
    for (auto it = std::sregex_iterator(window.begin(), window.end(), figure); it != std::sregex_iterator(); ++it) {
        frames.push_back(std::stoi((*it)[1]));
    }
    return frames;
}

// A second of 4 Hz flicker, then after a rest two seconds of 2 Hz: the report shows the
// failing and the warning band on the chart and each first window's first four
// transitions, each as the frame before it and its first frame.
TEST(EndToEndPhotosensitivityBroadcast, TheReportShowsTheBands) {
    TempDir dir;
    const fs::path video = dir / "rec.mp4";
    testing_support::write_h264_recording(video, frames_of(7.0, 30, bursts({{0.5, 1, 4}, {4.5, 2, 2}})), 30);
    const fs::path report = dir / "report.html";
    const Outcome run = check_of(video, dir, {"--photosensitivity-rule", "broadcast", "--report", report.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = read_file(report);
    EXPECT_NE(page.find("<span class=\"verdict verdict-fail\">Fails</span>"), std::string::npos);
    EXPECT_NE(page.find("limit: 6 per second"), std::string::npos);
    const auto count = [&page](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count("<rect class=\"band band-fail\""), 1u);
    EXPECT_EQ(count("<rect class=\"band band-warning\""), 1u);
    EXPECT_EQ(count("<rect class=\"band band-extended\""), 0u);
    // Changes at 0.5 s + k / 8 and 4.5 s + k / 4: frames 19, 23, 27, 30 and 143, 150, 158, 165.
    EXPECT_EQ(strip_frames(page, "general-fail-window"), (std::vector<int>{18, 19, 22, 23, 26, 27, 29, 30}));
    EXPECT_EQ(strip_frames(page, "general-warning-window"),
              (std::vector<int>{142, 143, 149, 150, 157, 158, 164, 165}));
    EXPECT_EQ(page.find("id=\"general-extended-window\""), std::string::npos);
    EXPECT_EQ(page.find("id=\"red-"), std::string::npos);
}

TEST(EndToEndPhotosensitivityBroadcast, ConfigurationErrors) {
    TempDir dir;
    const fs::path video = dir / "rec.mp4";
    testing_support::write_h264_recording(video, frames_of(0.5, 30, bursts({})), 30);
    const struct {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"--photosensitivity-rule", "itu"}, "Config error: photosensitivity_rule must be \"wcag\" or \"broadcast\"\n"},
        {{"--photosensitivity-rule", "broadcast", "--photosensitivity-display-white", "0"},
         "Config error: photosensitivity_display_white must be above 0\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = check_of(video, dir, c.options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.check, "");
    }
}

}  // namespace
