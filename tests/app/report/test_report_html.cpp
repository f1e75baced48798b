// The report page: its text, its bounds, write failures, and the page as a real browser
// shows it.
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "report/report_html.hpp"
#include "report/write_error.hpp"
#include "report_fixture.hpp"

namespace {

using nlohmann::json;
using report_testing::kMarkup;
using report_testing::RecordedRun;
using testing_support::TempDir;

// The search resumes one byte after each match, so overlapping matches count too: "aa" occurs 3
// times in "aaaa".
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A gray picture of a few frame sizes, for runs whose pictures only need to exist.
report::FrameProvider gray_frames() {
    // Each frame is 96 rows by 64 columns in three channels, all at level 40 + index % 200. Levels
    // therefore stay within 40..239 and repeat every 200 frames, which keeps consecutive frames
    // different.
    return [](int32_t index) { return cv::Mat(96, 64, CV_8UC3, cv::Scalar::all(40 + index % 200)); };
}

TEST(ReportHtml, InputTextNeverBecomesMarkup) {
    TempDir dir;
    RecordedRun run(dir);
    // The markup is placed both in a finding's type and in a scene's kind, so both paths into the
    // page are checked.
    run.trace.findings[0].flash_type = kMarkup;
    run.trace.scenes[0].kind = kMarkup;
    const std::string path = (dir / "report.html").string();
    report::write_report_html(path, run.summary, run.trace, run.provider());
    const std::string page = testing_support::read_file(path);

    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_EQ(page.find("<b>swipe"), std::string::npos);
    // The markup must still be on the page as visible text, escaped, and not simply dropped.
    EXPECT_NE(page.find("&lt;/script&gt;&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
    // Only the page's own three script elements open and close.
    EXPECT_EQ(count_of(page, "<script"), 3u);
    EXPECT_EQ(count_of(page, "</script"), 3u);
    // Nothing to fetch: every src and href is a data: URL or a link within the page.
    for (const std::string attribute : {" src=\"", " href=\""}) {
        for (std::size_t at = page.find(attribute); at != std::string::npos; at = page.find(attribute, at + 1)) {
            // Five characters is exactly the length of "data:". An in-page link only needs its
            // first character to be '#'.
            const std::string value = page.substr(at + attribute.size(), 5);
            EXPECT_TRUE(value == "data:" || value[0] == '#') << page.substr(at, 80);
        }
    }
}

// A name that would reorder itself or hide characters shows each of them as a mark, as the
// job service's pages do: in the title, the heading, the inputs and the frames' tooltips.
TEST(ReportHtml, HiddenCharactersInNamesShowAsMarks) {
    TempDir dir;
    RecordedRun run(dir);
    // The title begins with a right-to-left override and carries a zero-width space before ".png".
    // Unmarked, these would make the name read as something else.
    run.summary.title = "\u202Egnp.exe\u200B.png";
    // The second name holds a tab and the four-byte UTF-8 character U+E0001. Characters with no
    // short name are shown by code point, as in ⟨U+0009⟩.
    run.summary.inputs = {"clip\u2066<b>.mp4", std::string("tab\there\xF3\xA0\x80\x81")};
    const std::string path = (dir / "report.html").string();
    report::write_report_html(path, run.summary, run.trace, run.provider());
    const std::string page = testing_support::read_file(path);

    EXPECT_NE(page.find("<title>glimmerscan report · ⟨RLO⟩gnp.exe⟨ZWSP⟩.png</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1 id=\"input-name\" dir=\"auto\"><span class=\"mark\">⟨RLO⟩</span>gnp.exe"
                        "<span class=\"mark\">⟨ZWSP⟩</span>.png</h1>"),
              std::string::npos);
    // The markup that follows the LRI mark must still come out escaped.
    EXPECT_NE(page.find("clip<span class=\"mark\">⟨LRI⟩</span>&lt;b&gt;.mp4"), std::string::npos);
    EXPECT_NE(page.find("tab<span class=\"mark\">⟨U+0009⟩</span>here<span class=\"mark\">⟨U+E0001⟩</span>"),
              std::string::npos);
    // The search runs from the start of the body to the end of the header. Each raw hidden
    // character must be gone there, replaced by its mark.
    for (const std::string hidden : {"\u202E", "\u200B", "\u2066", "\t", "\xF3\xA0\x80\x81"}) {
        const std::size_t head = page.find("</header>");
        EXPECT_EQ(page.substr(0, head).find(hidden, page.find("<body")), std::string::npos) << hidden;
    }
}

TEST(ReportHtml, BoundedForLongRecordingsAndManyFindings) {
    TempDir dir;
    // 200,000 frames with a finding every 2,000 frames: 100 findings.
    report::RunTrace trace = report_testing::still_trace(200000, {{150000, 0.1f}});
    for (int32_t k = 0; k < 100; ++k) {
        report::Finding f;
        f.flash_type = "stable_content";
        f.scene = "STABLE";
        f.start_frame = k * 2000 + 10;
        f.end_frame = k * 2000 + 40;
        trace.findings.push_back(f);
    }
    trace.scenes = {{0, 200000, "STABLE"}};
    const std::string path = (dir / "long.html").string();
    report::write_report_html(path, {}, trace, gray_frames());
    const std::string page = testing_support::read_file(path);
    // Every finding keeps its card, but filmstrips stop after the first 20. Each of those 20
    // strips holds 10 figures, so 200 in all.
    EXPECT_EQ(count_of(page, "<section class=\"card finding\""), 100u);
    EXPECT_EQ(count_of(page, "<div class=\"strip\">"), 20u);  // pictures for the first 20 only
    EXPECT_EQ(count_of(page, "<figure"), 20u * 10u);
    // 2u << 20 is 2,097,152 bytes, that is 2 MiB.
    EXPECT_LT(page.size(), 2u << 20) << "pictures are small here: the rest is the timeline and text";

    // The picture budget stops filmstrips too: with a budget of one byte, only the first.
    report::ReportLimits tight;
    // Even a one-byte budget lets the first strip through. The budget is checked before each later
    // strip, not before the first.
    tight.picture_budget_bytes = 1;
    report::write_report_html(path, {}, trace, gray_frames(), tight);
    EXPECT_EQ(count_of(testing_support::read_file(path), "<div class=\"strip\">"), 1u);

    // Ten times the frames, the same size: the timeline is folded to a fixed number of points.
    trace.frames.resize(20000);
    trace.findings.clear();
    report::write_report_html(path, {}, trace, gray_frames());
    const std::size_t short_size = testing_support::read_file(path).size();
    trace = report_testing::still_trace(200000);
    report::write_report_html(path, {}, trace, gray_frames());
    const std::size_t long_size = testing_support::read_file(path).size();
    // Ten times the frames must cost under 20% more page (integer arithmetic: short_size × 12 /
    // 10) and stay below 512 KiB, that is 524,288 bytes.
    EXPECT_LT(long_size, short_size * 12 / 10);
    EXPECT_LT(long_size, 512u << 10);
}

TEST(ReportHtml, FailureToWriteNamesThePath) {
    TempDir dir;
    const report::RunTrace trace = report_testing::still_trace(50);
    // The three ways to fail are a file inside a missing directory, a path that is a directory,
    // and /dev/full. /dev/full opens, but every write to it fails for lack of space.
    const std::string cases[] = {(dir / "missing" / "report.html").string(), dir.path().string(), "/dev/full"};
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        try {
            report::write_report_html(path, {}, trace, gray_frames());
            ADD_FAILURE() << "no error";
        } catch (const report::WriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot write " + path);
        }
    }
    report::RunTrace uneven = trace;
    // A series with one value against 50 frames is refused as bad input (invalid_argument), not
    // reported as a write error.
    uneven.series.push_back({"change", {1.0}});
    EXPECT_THROW(report::write_report_html((dir / "r.html").string(), {}, uneven, gray_frames()),
                 std::invalid_argument);
}

// ---- In a real browser -----------------------------------------------------------

// A screenshot with content: not one flat colour, and a fair share of non-background ink.
void expect_not_blank(const std::string& png) {
    const cv::Mat shot = cv::imread(png, cv::IMREAD_GRAYSCALE);
    ASSERT_FALSE(shot.empty()) << png;
    cv::Scalar mean, stddev;
    // A stddev above 20 on the 0–255 scale rules out a flat or nearly flat image.
    cv::meanStdDev(shot, mean, stddev);
    EXPECT_GT(stddev[0], 20.0);
    cv::Mat ink;
    // THRESH_BINARY_INV turns every pixel at 200 or below into 255, so the dark pixels are counted
    // as ink. More than 1/50 of the image must be dark: for a 1280×720 shot, over 18,432 pixels.
    cv::threshold(shot, ink, 200, 255, cv::THRESH_BINARY_INV);
    EXPECT_GT(cv::countNonZero(ink), shot.total() / 50);
}

// Checks the facts the browser script reported for one page. Every request must be a data: URL or
// the page file itself, and there must be no script errors, no alert and no injected image.
// Exactly the page's three scripts may run. Every image must be a decoded data: image, and the
// timeline canvas must be drawn with its dip and its similarity tooltip.
void expect_self_contained(const json& page, const std::string& path) {
    for (const auto& url : page["requests"]) {
        const std::string u = url.get<std::string>();
        EXPECT_TRUE(u == "data:" || u == "file://" + path) << "request to " << u;
    }
    EXPECT_EQ(page["errors"], json::array()) << "script errors";
    EXPECT_FALSE(page["alerted"].get<bool>());
    EXPECT_EQ(page["injected_images"], 0);
    EXPECT_EQ(page["scripts"], 3);
    for (const auto& img : page["images"]) {
        EXPECT_EQ(img["scheme"], "data");
        EXPECT_TRUE(img["complete"].get<bool>());
        EXPECT_GT(img["width"].get<int>(), 0) << "an image that does not decode";
    }
    EXPECT_GT(page["canvas_height"].get<double>(), 200.0);
    EXPECT_GT(page["low_ink"].get<int>(), 0) << "the dip of the similarity is not drawn";
    EXPECT_NE(page["tooltip"].get<std::string>().find("similarity"), std::string::npos);
}

// Two pages go through one browser run: the recorded run with its findings, and a quiet
// 20,000-frame recording without any. The script prints a JSON array with one entry per
// page/screenshot pair, in the order given.
TEST(ReportInBrowser, ShowsEveryFindingWithItsFramesAndFetchesNothing) {
    TempDir dir;
    const RecordedRun run(dir);
    const std::string page1 = (dir / "report.html").string();
    report::write_report_html(page1, run.summary, run.trace, run.provider());

    // A long recording without findings: header and timeline only.
    report::RunTrace quiet = report_testing::still_trace(20000, {{12345, 0.0f}});
    // The two scenes meet at frame 9000, so the quiet page still shows a change of scene on its
    // timeline.
    quiet.scenes = {{0, 9000, "STABLE"}, {9000, 20000, "ANIMATOR"}};
    report::RunSummary quiet_summary;
    quiet_summary.inputs = {"/recordings/quiet.mp4"};
    quiet_summary.input_type = "video";
    const std::string page2 = (dir / "quiet.html").string();
    report::write_report_html(page2, quiet_summary, quiet, gray_frames());

    const std::string shot1 = (dir / "report.png").string(), shot2 = (dir / "quiet.png").string();
    const std::string script = (testing_support::source_dir() / "tests/app/report/browser_check.py").string();
    const testing_support::CommandResult r =
        testing_support::run_command({"/usr/bin/python3", script, page1, shot1, page2, shot2});
    // On failure, the script's standard error is shown.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const json pages = json::parse(r.out);
    ASSERT_EQ(pages.size(), 2u);
    if (const char* keep = std::getenv("GLIMMERSCAN_KEEP_REPORT")) {
        // For a look at the pages: GLIMMERSCAN_KEEP_REPORT=<directory>.
        for (const auto& file : {page1, page2, shot1, shot2}) {
            std::filesystem::copy_file(file, std::filesystem::path(keep) / std::filesystem::path(file).filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }

    const json& page = pages[0];
    expect_self_contained(page, page1);
    expect_not_blank(shot1);
    // Names with markup show as text.
    EXPECT_EQ(page["inputs"][0], run.summary.inputs[0]);
    EXPECT_NE(page["heading"].get<std::string>().find("<img src=x onerror=alert(1)>"), std::string::npos);
    EXPECT_NE(page["body_text"].get<std::string>().find("Ünlock & <b>swipe</b>"), std::string::npos);

    const json links = {"#finding-1", "#finding-2", "#finding-3", "#finding-4"};
    // Both the findings table and the timeline lane link to the four findings, numbered from 1 in
    // finding order.
    EXPECT_EQ(page["table_links"], links);
    EXPECT_EQ(page["lane_links"], links);
    ASSERT_EQ(page["sections"].size(), 4u);
    // Frame before, frames of the finding (eight of the fourteen of #3), frame after.
    const std::vector<std::vector<int>> frames = {
        {0, 1, 2}, {4, 5, 6, 7, 8}, {15, 16, 18, 20, 22, 23, 25, 27, 29, 30}, {37, 38, 39}};
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE("finding " + std::to_string(k + 1));
        const json& section = page["sections"][k];
        EXPECT_EQ(section["id"], "finding-" + std::to_string(k + 1));
        EXPECT_EQ(section["frames"].get<std::vector<int>>(), frames[k]);
    }
    // Finding 1 starts at frame 0, so its strip has no frame before it. Finding 4 ends at the last
    // frame, so its strip has no frame after it.
    EXPECT_EQ(page["sections"][0]["roles"], json({"inside", "inside", "after"}));
    EXPECT_EQ(page["sections"][3]["roles"], json({"before", "inside", "inside"}));
    // The region finding is outlined on each of its pictures, the others nowhere.
    EXPECT_EQ(page["sections"][1]["outlines"], 5);
    EXPECT_EQ(page["sections"][2]["outlines"], 0);
    // The unreadable frame is shown as missing, every other one as a picture.
    EXPECT_EQ(page["sections"][2]["missing"], json({run.unreadable_frame}));
    EXPECT_EQ(page["sections"][2]["pictures"], 9);
    for (const auto& img : page["images"]) {
        if (img["in_strip"].get<bool>()) {
            // Strip pictures are reduced to at most 320 pixels wide, while the viewer below shows
            // a frame at 540.
            EXPECT_LE(img["width"].get<int>(), 320);
        }
    }
    // Clicking a finding's span on the timeline moves to that finding's card through the URL
    // fragment.
    EXPECT_EQ(page["hash_after_span_click"], "#finding-1");
    ASSERT_TRUE(page.contains("viewer"));
    EXPECT_TRUE(page["viewer"]["visible"].get<bool>());
    EXPECT_EQ(page["viewer"]["width"], 540) << "the full-size view";
    EXPECT_NE(page["viewer"]["caption"].get<std::string>().find("frame 0"), std::string::npos);

    const json& empty = pages[1];
    expect_self_contained(empty, page2);
    expect_not_blank(shot2);
    EXPECT_EQ(empty["sections"], json::array());
    EXPECT_EQ(empty["images"], json::array());
    EXPECT_NE(empty["body_text"].get<std::string>().find("No findings."), std::string::npos);
    // The frame count appears with a thousands separator: 20000 is shown as "20,000".
    EXPECT_NE(empty["body_text"].get<std::string>().find("20,000"), std::string::npos);
}

// The photosensitivity section: the verdict, the chart of flashes per second against the
// limit of three, and the failing window's filmstrip with the flashing area outlined.
TEST(ReportInBrowser, ShowsThePhotosensitivityCheck) {
    TempDir dir;
    RecordedRun run(dir);
    report::PhotosensitivityCheck check;
    check.passes = false;
    // Each share is a third of the frame, and the text must state the field as 180 × 320 pixels.
    check.field_width_share = check.field_height_share = 1.0 / 3;
    check.field_width_px = 180;
    check.field_height_px = 320;
    // Looks up timestamps by position in the frames vector. This relies on run's frame k sitting
    // at place k.
    const auto times = [&](int32_t first, int32_t last) {
        return std::pair{run.trace.frames[static_cast<std::size_t>(first)].timestamp_ms,
                         run.trace.frames[static_cast<std::size_t>(last)].timestamp_ms};
    };
    // Four two-frame general flashes start at frames 9, 12, 15 and 21, all sharing the same
    // outline.
    for (const int32_t start : {9, 12, 15, 21}) {
        const auto [from, to] = times(start, start + 1);
        check.general.flashes.push_back({start, start + 1, from, to, report::Outline{360, 420, 140, 90}});
    }
    check.general.max_per_second = 4;
    // The failing window runs from the first flash's start time to the fourth flash's end time and
    // names all four flashes.
    check.general.failing_windows.push_back(
        {check.general.flashes[0].start_time_ms, check.general.flashes[3].end_time_ms, {0, 1, 2, 3}, {360, 420, 140, 90}});
    const auto [red_from, red_to] = times(30, 32);
    check.red.flashes.push_back({30, 32, red_from, red_to, report::Outline{0, 0, 540, 960}});
    check.red.max_per_second = 1;
    // The general count climbs 0, 1, 2, 3 and reaches 4 at second 22, above the limit of three.
    // The red count stays 0 until second 32 and then holds at 1, below the limit.
    for (int32_t i = 0; i < 40; ++i) {
        check.general.per_second.push_back(i < 10 ? 0 : i < 13 ? 1 : i < 16 ? 2 : i < 22 ? 3 : 4);
        check.red.per_second.push_back(i < 32 ? 0 : 1);
    }
    run.trace.photosensitivity = check;
    const std::string page = (dir / "checked.html").string();
    report::write_report_html(page, run.summary, run.trace, run.provider());

    const std::string shot = (dir / "checked.png").string();
    const std::string section_shot = (dir / "checked-photosensitivity.png").string();
    const std::string script = (testing_support::source_dir() / "tests/app/report/browser_check.py").string();
    // Only the page and its screenshot are passed. The section screenshot is expected next to them
    // under the "-photosensitivity" name.
    const testing_support::CommandResult r = testing_support::run_command({"/usr/bin/python3", script, page, shot});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (const char* keep = std::getenv("GLIMMERSCAN_KEEP_REPORT")) {
        for (const auto& file : {page, shot, section_shot}) {
            std::filesystem::copy_file(file, std::filesystem::path(keep) / std::filesystem::path(file).filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
    const json facts = json::parse(r.out).at(0);
    expect_self_contained(facts, page);
    expect_not_blank(section_shot);
    const json& section = facts.at("photosensitivity");
    ASSERT_TRUE(section.is_object());
    EXPECT_EQ(section["verdict"], "fail");
    EXPECT_NE(section["text"].get<std::string>().find("180 × 320 pixels"), std::string::npos);
    EXPECT_GT(section["chart_width"].get<double>(), 600.0);
    EXPECT_GT(section["chart_height"].get<double>(), 100.0);
    // y grows downwards: the general line rises above the limit, the red one stays below.
    EXPECT_LT(section["general_top"].get<double>(), section["limit_y"].get<double>());
    EXPECT_GT(section["red_top"].get<double>(), section["limit_y"].get<double>());
    ASSERT_EQ(section["windows"].size(), 1u);
    const json& window = section["windows"][0];
    EXPECT_EQ(window["id"], "general-window-1");
    // For each flash (starts 9, 12, 15, 21), the strip shows the frame before its start and its
    // start frame: 8 frames. Each frame has a picture and an outline.
    EXPECT_EQ(window["frames"].get<std::vector<int>>(), (std::vector<int>{8, 9, 11, 12, 14, 15, 20, 21}));
    EXPECT_EQ(window["pictures"], 8);
    EXPECT_EQ(window["outlines"], 8);
}

}  // namespace
