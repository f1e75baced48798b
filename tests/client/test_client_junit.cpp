// --junit: the report of each way a job can end, written beside the usual output with the
// exit code unchanged, well-formed, and read back by a reader of JUnit reports; the XML
// escaping its text goes through; a report file that cannot be written.

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/junit_report.hpp"
#include "job_service.hpp"
#include "junit_check.hpp"

namespace {

using namespace client_test;
namespace jc = client_test::junit_check;

// xml_escape has two modes. Text mode escapes <, > and &. Attribute mode also escapes quotes and
// turns tab, LF and CR into character references, so a reader's attribute normalisation cannot
// change them. Both modes replace characters XML cannot hold, and invalid bytes, with U+FFFD.
TEST(XmlEscape, MarkupControlsAndBrokenBytes) {
    // The replacement character's three UTF-8 bytes, under a name, so the expected strings can be
    // built by repeating it.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string name, text, in_text, in_attribute;
    };
    const std::vector<Case> cases = {
        {"plain", "Inbox swipe 1.2", "Inbox swipe 1.2", "Inbox swipe 1.2"},
        {"markup", "a<b>&c", "a&lt;b&gt;&amp;c", "a&lt;b&gt;&amp;c"},
        {"an entity stays text", "&amp;", "&amp;amp;", "&amp;amp;"},
        {"quotes only matter in attributes", "\"it's\"", "\"it's\"", "&quot;it&apos;s&quot;"},
        {"end of a CDATA section", "]]>", "]]&gt;", "]]&gt;"},
        // A reader turns white space in an attribute into spaces, and a lone CR into LF.
        {"white space", "a\tb\nc\rd", "a\tb\nc&#13;d", "a&#9;b&#10;c&#13;d"},
        {"controls XML cannot hold", std::string("a\x01\x1F\x0B", 4) + std::string(1, '\0') + "b",
         "a" + fffd + fffd + fffd + fffd + "b", "a" + fffd + fffd + fffd + fffd + "b"},
        {"DEL is allowed", "a\x7F", "a\x7F", "a\x7F"},
        {"non-characters U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd, fffd + fffd},
        {"characters of every length kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        // One U+FFFD for each byte that starts no character, then on as before.
        {"Latin-1", "caf\xE9<", "caf" + fffd + "&lt;", "caf" + fffd + "&lt;"},
        {"cut short at the end", "a\xE2\x82", "a" + fffd + fffd, "a" + fffd + fffd},
        {"overlong and surrogate", "\xC0\xBC\xED\xA0\x80", fffd + fffd + fffd + fffd + fffd,
         fffd + fffd + fffd + fffd + fffd},
        {"empty", "", "", ""},
    };
    // Both modes are checked for every input, so a case pins down where text and attribute
    // escaping differ and where they agree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(client::xml_escape(c.text), c.in_text);
        EXPECT_EQ(client::xml_escape(c.text, /*attribute=*/true), c.in_attribute);
    }
}

// A job document as the service gives it: done, with `findings` and, when given, a
// photosensitivity verdict.
json done_job(const json& findings, const json& photosensitivity = nullptr) {
    // The photosensitivity key is always present. With the default it holds JSON null, which
    // stands for a job without a verdict.
    return {{"job_id", "job-1"},     {"status", "done"}, {"stage", "finished"}, {"name", "Inbox swipe"},
            {"page", "/jobs/job-1"}, {"photosensitivity", photosensitivity},
            {"result", {{"findings", findings}, {"input_type", "video"}, {"version", 1}}}};
}

// The four numbers appear in the report text as "start ms to end ms, frames first to last".
json finding(const std::string& type, const std::string& scene, int start_ms, int end_ms, int first, int last) {
    return {{"flash_type", type},   {"scene", scene},      {"start_time_ms", start_ms},
            {"end_time_ms", end_ms}, {"start_frame", first}, {"end_frame", last}};
}

// The size check comes first, so text.size() - end.size() cannot wrap around when text is shorter
// than end.
bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One stub is shared by all cases of a test; each submit loads that case's job answers into it.
class JunitReport : public ::testing::Test {
protected:
    void SetUp() override { ts::write_file(dir_ / "clip.mp4", "video bytes"); }

    // Unlike the field tests, -q is not fixed here, so stdout holds the status lines and the
    // "Wrote" lines that the ending checks look at. Callers add -q when they do not need them.
    ts::CommandResult submit(const json& job_answers, const std::vector<std::string>& args,
                             const std::string& input = "clip.mp4") {
        if (!service_) {
            service_ = std::make_unique<JobService>();
        }
        // The job answers are replaced on every call, while the stub and its URL stay the same, so
        // the expected job page URL can be built from service_->url().
        service_->load({{"job", job_answers}});
        std::vector<std::string> all = {"--url", service_->url(), "--mode", "video", "--poll", "0.05",
                                        "--timeout", "10", "--skip-health"};
        all.insert(all.end(), args.begin(), args.end());
        all.push_back(input);
        return run_client(all, dir_.path());
    }

    ts::TempDir dir_;
    std::unique_ptr<JobService> service_;
};

// Runs one job per way it can end and checks, for each: the exit code, the result document, the
// report's structure read with xpath, and the same report as read by a JUnit reader.
TEST_F(JunitReport, EveryWayAJobEnds) {
    const json running = answer({{"job_id", "job-1"}, {"status", "running"}, {"stage", "analyzing"},
                                 {"name", "Inbox swipe"}, {"page", "/jobs/job-1"}});
    const json two_findings = json::array({finding("stable_white_trans", "STABLE", 1200, 1320, 12, 15),
                                           finding("motional_swipe_pure", "ANIMATOR", 2050, 2400, 41, 48)});
    const json fail_verdict = {{"verdict", "fail"}, {"general_max_per_second", 5}, {"red_max_per_second", 0},
                               {"file", "/api/jobs/job-1/photosensitivity"}};
    const json pass_verdict = {{"verdict", "pass"}, {"general_max_per_second", 1}, {"red_max_per_second", 0},
                               {"file", "/api/jobs/job-1/photosensitivity"}};
    // The text for fail_verdict under the default rule, with flashes where the broadcast rule says
    // transitions. It is reused when the verdict stands alone and when it follows findings.
    const std::string verdict_line =
        "photosensitivity: fail (general flashes up to 5 per second, red flashes up to 0 per second)";
    // By the broadcast rule: transitions, its limit and its bands' windows.
    const auto broadcast = [](const std::string& verdict, int general, const json& windows) {
        return json{{"rule", "broadcast"}, {"limit", 6},        {"verdict", verdict}, {"general_max_per_second", general},
                    {"red_max_per_second", 0}, {"windows", windows}, {"file", "/api/jobs/job-1/photosensitivity"}};
    };
    const json extended = broadcast("extended_fail", 5, {{"warning", 0}, {"extended", 1}, {"failing", 0}});
    const json broadcast_fail = broadcast("fail", 7, {{"warning", 0}, {"extended", 0}, {"failing", 1}});
    const json warned = broadcast("pass_with_warning", 5, {{"warning", 2}, {"extended", 0}, {"failing", 0}});
    struct Case {
        std::string name;
        std::vector<json> job;
        std::vector<std::string> args;
        int exit_code;
        std::string status;  // of the document written beside the report; "" for none
        int failures, errors;
        std::string element, type, message, text;  // the one <failure> or <error>, if any
    };
    // The exit code follows how the job ended, not what it found. Done is 0 even with findings or
    // a failed check, failed and cancelled are 1, and a timeout is 4. Findings and a failed check
    // together give one failure of type findings, with both messages joined by "; ".
    const std::vector<Case> cases = {
        {"done without findings, the check passed", {running, answer(done_job(json::array(), pass_verdict))}, {},
         0, "done", 0, 0, "", "", "", ""},
        {"done with findings", {answer(done_job(two_findings))}, {}, 0, "done", 1, 0, "failure", "findings",
         "2 findings",
         "stable_white_trans in scene STABLE: 1200 ms to 1320 ms, frames 12 to 15\n"
         "motional_swipe_pure in scene ANIMATOR: 2050 ms to 2400 ms, frames 41 to 48\n"},
        {"done without findings, the check failed", {answer(done_job(json::array(), fail_verdict))}, {}, 0, "done", 1,
         0, "failure", "photosensitivity", "photosensitivity check failed", verdict_line + "\n"},
        {"findings and a failed check: one failure", {answer(done_job(json::array({two_findings[0]}), fail_verdict))},
         {}, 0, "done", 1, 0, "failure", "findings", "1 finding; photosensitivity check failed",
         "stable_white_trans in scene STABLE: 1200 ms to 1320 ms, frames 12 to 15\n" + verdict_line + "\n"},
        {"extended flashing fails", {answer(done_job(json::array(), extended))}, {}, 0, "done", 1, 0, "failure",
         "photosensitivity", "photosensitivity check failed (extended flashing)",
         "photosensitivity: extended fail by the broadcast rule (general transitions up to 5 per second, red "
         "transitions up to 0 per second, limit 6; windows: 0 warning, 1 extended, 0 failing)\n"},
        {"too many transitions fail", {answer(done_job(json::array(), broadcast_fail))}, {}, 0, "done", 1, 0,
         "failure", "photosensitivity", "photosensitivity check failed",
         "photosensitivity: fail by the broadcast rule (general transitions up to 7 per second, red transitions up "
         "to 0 per second, limit 6; windows: 0 warning, 0 extended, 1 failing)\n"},
        // A warning passes; the report says so where a reader sees it, in the test case's output.
        {"a warning passes", {answer(done_job(json::array(), warned))}, {}, 0, "done", 0, 0, "", "", "", ""},
        {"failed",
         {answer({{"job_id", "job-1"}, {"status", "failed"}, {"stage", "cannot decode"},
                  {"error", "cannot decode clip.mp4"}, {"name", "Inbox swipe"}})},
         {}, 1, "failed", 0, 1, "error", "failed", "the job failed: cannot decode clip.mp4", "cannot decode clip.mp4"},
        {"cancelled",
         {running, answer({{"job_id", "job-1"}, {"status", "cancelled"}, {"stage", "cancelled on request"},
                           {"name", "Inbox swipe"}})},
         {}, 1, "cancelled", 0, 1, "error", "cancelled", "the job was cancelled: cancelled on request",
         "cancelled on request"},
        {"timed out", {running}, {"--timeout", "0.3"}, 4, "", 0, 1, "error", "timeout",
         "the job did not end within 0.3 s", "last seen: [running] analyzing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stale files from the previous case are removed, so the existence checks below see only
        // this run's output.
        fs::remove(dir_ / "report.xml");
        fs::remove(dir_ / "result.json");
        std::vector<std::string> args = {"--junit", "report.xml", "-o", "result.json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ts::CommandResult r = submit(c.job, args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        const fs::path report = dir_ / "report.xml";
        // The report is written for every ending, the timeout included, so a missing report stops
        // this case's checks.
        ASSERT_TRUE(fs::exists(report));
        // Beside the usual output: the document, and a line for each file written.
        if (c.status.empty()) {
            EXPECT_FALSE(fs::exists(dir_ / "result.json"));
            EXPECT_TRUE(ends_with(r.out, "[running] analyzing\nWrote report.xml\n")) << r.out;
        } else {
            EXPECT_EQ(json::parse(ts::read_file(dir_ / "result.json"))["status"], c.status);
            EXPECT_TRUE(ends_with(r.out, "\nWrote result.json\nWrote report.xml\n")) << r.out;
        }
        // An empty answer from xmllint means the report parsed as well-formed XML.
        EXPECT_EQ(jc::xmllint_problems(report), "");
        // Whatever the ending, there is one suite with one test case, named after the job.
        EXPECT_EQ(jc::xpath(report, "count(/testsuites/testsuite)"), "1");
        EXPECT_EQ(jc::xpath(report, "count(//testcase)"), "1");
        EXPECT_EQ(jc::xpath(report, "//testcase/@name"), "Inbox swipe");
        EXPECT_EQ(jc::xpath(report, "count(//testcase/failure)"), std::to_string(c.failures));
        EXPECT_EQ(jc::xpath(report, "count(//testcase/error)"), std::to_string(c.errors));
        // The passing cases have no failure or error element, so there is nothing further to check
        // for them.
        if (!c.element.empty()) {
            EXPECT_EQ(jc::xpath(report, "//testcase/" + c.element + "/@type"), c.type);
            EXPECT_EQ(jc::xpath(report, "//testcase/" + c.element + "/@message"), c.message);
            EXPECT_EQ(jc::xpath(report, "//testcase/" + c.element), c.text);
        }
        EXPECT_EQ(jc::xpath(report, "//property[@name='job_id']/@value"), "job-1");
        // The job's page, after the check's warning when there is one.
        const std::string out = jc::xpath(report, "//testcase/system-out");
        // The warning line comes before the job page. The page is the service URL joined with the
        // document's page path, /jobs/job-1.
        if (c.name == "a warning passes") {
            EXPECT_EQ(out, "photosensitivity: pass with warning by the broadcast rule (general transitions up to 5 "
                           "per second, red transitions up to 0 per second, limit 6; windows: 2 warning, 0 extended, "
                           "0 failing)\njob page: " + service_->url() + "/jobs/job-1");
        } else if (c.status == "done") {
            EXPECT_EQ(out, "job page: " + service_->url() + "/jobs/job-1");
        }

        // read_back gives no value when the JUnit reader cannot be used. Such cases skip only the
        // reader's checks, and the reason is reported once after the loop.
        const std::optional<json> read = jc::read_back(report);
        if (!read) {
            continue;  // said once, below
        }
        EXPECT_EQ((*read)["suites"], 1);
        EXPECT_EQ((*read)["total"], 1);
        EXPECT_EQ((*read)["failed"], c.failures);
        EXPECT_EQ((*read)["errors"], c.errors);
        // Worked: done with findings has 1 failure and 0 errors, so 1 - 1 - 0 = 0 passed; a clean
        // job gives 1.
        EXPECT_EQ((*read)["passed"], 1 - c.failures - c.errors);
        ASSERT_EQ((*read)["cases"].size(), 1u);
        const json& one = (*read)["cases"][0];
        EXPECT_EQ(one["name"], "Inbox swipe");
        // An error counts as FAIL as well, since the expected status depends only on whether any
        // element is present.
        EXPECT_EQ(one["status"], c.element.empty() ? "PASS" : "FAIL");
        // The reader's failure text is the element's message attribute, and it is empty for a
        // passing case.
        EXPECT_EQ(one["failure"], c.message);
    }
    // The skip comes after the loop, so every case's other checks have run before the test is
    // marked skipped.
    if (!jc::reader().unreachable.empty()) {
        GTEST_SKIP() << jc::reader().unreachable;
    }
}

// The name follows a priority: a non-blank name in the job document, then the --name sent, then
// the input's file name.
TEST_F(JunitReport, TestCaseNamedAfterTheJobOrItsInput) {
    const std::string fffd = "\xEF\xBF\xBD";
    // The file name holds a byte that starts no UTF-8 character, so the fallback name must be
    // repaired before it can go into XML.
    ts::write_file(dir_ / "caf\xE9.mp4", "video bytes");  // a Latin-1 file name
    // A null name leaves the key out of the document altogether, which is different from a name of
    // the wrong kind.
    const auto named = [](const json& name) {
        json job = {{"job_id", "job-1"}, {"status", "done"}, {"result", {{"findings", json::array()}}}};
        if (!name.is_null()) {
            job["name"] = name;
        }
        return answer(job);
    };
    struct Case {
        std::string name;
        json job;
        std::vector<std::string> args;
        std::string input, expected;
    };
    // The first case keeps tab, CR and LF in the name because attribute escaping writes them as
    // character references. Only the \x01 control becomes U+FFFD.
    const std::vector<Case> cases = {
        {"the document's name, markup and controls and all",
         named("a<b> & \"c\" 'd' ]]> \t\r\n\x01 \xE2\x86\x90"), {}, "clip.mp4",
         "a<b> & \"c\" 'd' ]]> \t\r\n" + fffd + " \xE2\x86\x90"},
        {"no name in the document: the one sent", named(nullptr), {"--name", "Inbox \xE2\x86\x90"}, "clip.mp4",
         "Inbox \xE2\x86\x90"},
        {"a blank name in the document counts as none", named(" "), {"--name", "sent"}, "clip.mp4", "sent"},
        {"neither: the input's file name, its bytes made UTF-8", named(nullptr), {}, "caf\xE9.mp4",
         "caf" + fffd + ".mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--junit", "report.xml", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Each case gives the stub a single answer, a document that is already done.
        const ts::CommandResult r = submit(json::array({c.job}), args, c.input);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(jc::xmllint_problems(dir_ / "report.xml"), "");
        EXPECT_EQ(jc::xpath(dir_ / "report.xml", "//testcase/@name"), c.expected);
    }
}

// Job documents with missing or wrongly typed fields still give a well-formed report. A missing
// value is written as "?", and a number is written as its digits.
TEST_F(JunitReport, DocumentsLackingDetailsStillMakeAReport) {
    struct Case {
        std::string name;
        json job;
        std::vector<std::string> args;
        int exit_code;
        std::string element, text;
    };
    // There are three findings: an object with a numeric type, a null and a string. Each gives one
    // line, and only the first has a type to show. The verdict has fail but no counts.
    const json odd_done = {{"status", "done"},
                           {"photosensitivity", {{"verdict", "fail"}, {"general_max_per_second", nullptr}}},
                           {"result", {{"findings", json::array({{{"flash_type", 7}}, nullptr, "x"})}}}};
    const std::vector<Case> cases = {
        {"findings of the wrong shape and a verdict without counts", odd_done, {}, 0, "failure",
         "7 in scene ?: ? ms to ? ms, frames ? to ?\n? in scene ?: ? ms to ? ms, frames ? to ?\n"
         "? in scene ?: ? ms to ? ms, frames ? to ?\n"
         "photosensitivity: fail (general flashes up to ? per second, red flashes up to ? per second)\n"},
        {"findings not a list", {{"status", "done"}, {"result", {{"findings", "none"}}}}, {}, 0, "", ""},
        {"a failed job without its error gives its stage", {{"status", "failed"}, {"stage", "gone"}}, {}, 1,
         "error", "gone"},
        // The deadline has passed before the first status request.
        {"timed out before any status", {{"status", "running"}}, {"--timeout=-1"}, 4, "error",
         "last seen: no status received"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--junit", "report.xml", "-q"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // No document here has a name and no --name is sent, so the test case is named after
        // clip.mp4.
        const ts::CommandResult r = submit(json::array({answer(c.job)}), args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        const fs::path report = dir_ / "report.xml";
        EXPECT_EQ(jc::xmllint_problems(report), "");
        EXPECT_EQ(jc::xpath(report, "//testcase/@name"), "clip.mp4");
        // The identifier the service gave when it took the job, whatever came after.
        EXPECT_EQ(jc::xpath(report, "//property[@name='job_id']/@value"), "job-1");
        // At most one failure or error element is expected in every case.
        EXPECT_EQ(jc::xpath(report, "count(//testcase/*[self::failure or self::error])"),
                  c.element.empty() ? "0" : "1");
        if (!c.element.empty()) {
            EXPECT_EQ(jc::xpath(report, "//testcase/" + c.element), c.text);
        }
    }
}

// The input path has a space in it and ends with a slash, yet the name is the last real component,
// "day 1", not an empty string.
TEST_F(JunitReport, FolderJobNamedAfterTheFolder) {
    fs::create_directories(dir_ / "shots" / "day 1");
    ts::write_file(dir_ / "shots" / "day 1" / "1.png", "a");
    ts::write_file(dir_ / "shots" / "day 1" / "2.png", "b");
    // The stub is made directly with its job answer rather than through submit, because this run
    // uses folder mode and a different input.
    service_ = std::make_unique<JobService>(json{{"job", json::array({answer({{"status", "done"}})})}});
    const ts::CommandResult r = run_client({"--url", service_->url(), "--mode", "folder", "--skip-health", "-q",
                                            "--poll", "0.05", "--junit", "report.xml", "shots/day 1/"},
                                           dir_.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(jc::xpath(dir_ / "report.xml", "//testcase/@name"), "day 1");
}

// Each label becomes a property named label.<key>. The value keeps everything after the first '=',
// quotes included, and the quotes come back unchanged through attribute escaping.
TEST_F(JunitReport, LabelsSentAreProperties) {
    const ts::CommandResult r = submit(json::array({answer(done_job(json::array()))}),
                                       {"--junit", "report.xml", "-q", "--label", "build=4.2 \"rc\"", "--label",
                                        "device=pixel=7"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(jc::xpath(dir_ / "report.xml", "//property[@name='label.build']/@value"), "4.2 \"rc\"");
    EXPECT_EQ(jc::xpath(dir_ / "report.xml", "//property[@name='label.device']/@value"), "pixel=7");
}

// A report that cannot be written ends the run with exit code 3, even for a failed job that would
// otherwise exit 1. The checks after the loop show that replacing an existing file truncates it
// and that a symlink is written through.
TEST_F(JunitReport, ReportThatCannotBeWritten) {
    fs::create_directory(dir_ / "taken");
    // 5000 bytes is longer than the new report, so any leftover old bytes would make the file fail
    // xmllint.
    ts::write_file(dir_ / "old.xml", std::string(5000, 'x'));
    ts::write_file(dir_ / "target.xml", "old");
    // The link's target is relative, so it resolves to target.xml in the same directory.
    fs::create_symlink("target.xml", dir_ / "link.xml");
    const json failed = answer({{"status", "failed"}, {"stage", "x"}, {"error", "x"}});
    struct Case {
        std::string name, path;
        json job;
        int exit_code;
        std::string err;
    };
    // Each error message is "Cannot write JUnit file <path>: " followed by the system's
    // description of the error.
    const std::vector<Case> cases = {
        {"no such directory", "no/dir/report.xml", answer(done_job(json::array())), 3,
         "Cannot write JUnit file no/dir/report.xml: No such file or directory\n"},
        {"a directory", "taken", answer(done_job(json::array())), 3, "Cannot write JUnit file taken: Is a directory\n"},
        {"a full device, written through", "/dev/full", answer(done_job(json::array())), 3,
         "Cannot write JUnit file /dev/full: No space left on device\n"},
        {"a failed job's exit code gives way too", "no/dir/report.xml", failed, 3,
         "Cannot write JUnit file no/dir/report.xml: No such file or directory\n"},
        {"an older, longer report is replaced", "old.xml", answer(done_job(json::array())), 0, ""},
        {"a link is written through, not replaced", "link.xml", answer(done_job(json::array())), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ts::CommandResult r = submit(json::array({c.job}), {"--junit", c.path, "-q", "-o", "result.json"});
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.err);
        // The document was written first, whatever became of the report.
        EXPECT_TRUE(fs::exists(dir_ / "result.json"));
        // It is removed so that the next case's existence check proves a fresh write.
        fs::remove(dir_ / "result.json");
    }
    EXPECT_EQ(jc::xmllint_problems(dir_ / "old.xml"), "");
    // The replaced report parses and names the new job, so no trailing bytes from the 5000-byte
    // file survived.
    EXPECT_EQ(jc::xpath(dir_ / "old.xml", "//testcase/@name"), "Inbox swipe");
    // The link must still be a link, with the report in the file it points to.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.xml"));
    EXPECT_EQ(jc::xpath(dir_ / "target.xml", "//testcase/@name"), "Inbox swipe");
    struct stat st {};
    // The check confirms /dev/full is a character device, so the no-space case really wrote to
    // that device and not to a regular file of that name.
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // No half-written copy is left behind.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
    }
}

}  // namespace
