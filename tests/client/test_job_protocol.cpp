// The real glimmerscan-client against the scripted job service on 127.0.0.1:
// the requests it sends, what it prints and the exit code, one scenario a row.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "job_service.hpp"

namespace {

using namespace client_test;

// A recording of two bytes that trip up careless text handling (NUL, CR LF, a
// line that looks like a multipart boundary).
constexpr char video_literal[] = "\x00\x01\xFF\r\n--boundary\r\nend";
// The explicit length keeps the leading NUL and drops only the terminator that the literal adds;
// building the string from the pointer alone would stop at the first byte and give an empty
// recording.
const std::string video_bytes(video_literal, sizeof video_literal - 1);

// One scenario's outcome: how the client process ended, and the requests the stub recorded while
// it ran.
struct Submission {
    ts::CommandResult result;
    std::vector<json> requests;
};

// Each test gets its own temporary working directory holding clip.mp4, and at most one stub
// service, which is started by the first submit() and reused by the later ones.
class JobProtocol : public ::testing::Test {
protected:
    // Runs before every test, so clip.mp4 always exists when a test starts;
    // UploadsEveryFileAsOnePartAfterTheInputKind renames it, and that affects only its own
    // directory.
    void SetUp() override { ts::write_file(dir_ / "clip.mp4", video_bytes); }

    // Runs one submission of clip.mp4 against a service answering from `script`;
    // later options in `args` override the quick defaults given first.
    Submission submit(const json& script, const std::vector<std::string>& args,
                      const std::string& url_suffix = "") {
        // One stub per test, reloaded for each scenario: starting Python is the
        // slowest part of a scenario.
        if (!service_) {
            // The first scenario of a test starts the stub with its script.
            service_ = std::make_unique<JobService>(script);
        } else {
            // The scenarios compare the whole list from requests(), so they rely on load giving
            // each run a fresh record as well as a new script.
            service_->load(script);
        }
        const JobService& service = *service_;
        // The defaults keep a scenario fast: polling every 50 ms and timeouts of a few seconds.
        // They come first so that options in `args` follow them and win.
        std::vector<std::string> all = {"--url",  service.url() + url_suffix, "--mode", "video",
                                        "--poll", "0.05", "--timeout", "10", "--http-timeout", "5",
                                        "--upload-timeout", "5"};
        all.insert(all.end(), args.begin(), args.end());
        // Only the case's own arguments are searched, not the defaults that also hold "--mode". A
        // case that names a mode also lists its own inputs, so clip.mp4 is not added; for example
        // {"--mode", "video", "clip.MP4"} uploads only clip.MP4.
        if (std::find(args.begin(), args.end(), "--mode") == args.end()) {
            all.push_back("clip.mp4");
        }
        // The client runs inside dir_, so relative inputs such as "tree/" or "./old.json" resolve
        // there.
        Submission run{run_client(all, dir_.path()), {}};
        // The requests are read right after the run, before the next submit() reloads the stub.
        run.requests = service.requests();
        return run;
    }

    ts::TempDir dir_;
    std::unique_ptr<JobService> service_;
};

// Job answers ending the job at once.
json job_done(const std::string& stage = "finished") {
    // A "done" status ends the job on the first status request, so the client polls exactly once.
    return answer({{"status", "done"}, {"stage", stage}});
}

// Keeps only the status polls. rfind at position 0 is a prefix test, so "GET /api/health" and
// "POST /api/jobs" are dropped and "GET /api/jobs/job-1" is kept.
std::vector<std::string> job_requests(const Submission& run) {
    std::vector<std::string> lines;
    for (const std::string& line : request_lines(run.requests)) {
        if (line.rfind("GET /api/jobs/", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The expected error text comes from the installed libcurl, so the tests do not depend on its
// exact wording.
std::string curl_text(CURLcode code) { return curl_easy_strerror(code); }

TEST_F(JobProtocol, UploadsEveryFileAsOnePartAfterTheInputKind) {
    // Sequence and folder inputs; the expected names and order are worked out by
    // hand from the tree below (byte order: "A" < "a" < "b" < "l" < "s").
    ts::write_file(dir_ / "b.png", "image b");
    // The sequence case names this file as "./sub/../sub/a.jpg", and the expected part name is
    // still the bare "a.jpg".
    fs::create_directory(dir_ / "sub");
    ts::write_file(dir_ / "sub" / "a.jpg", "image a");
    const fs::path tree = dir_ / "tree";
    fs::create_directories(tree / "a");
    fs::create_directories(tree / "sub");
    fs::create_directories(dir_ / "outside");
    ts::write_file(tree / "b.png", "tree b");
    ts::write_file(tree / "a" / "z.png", "tree a/z");
    ts::write_file(tree / "A.png", "tree A");
    ts::write_file(tree / "sub" / "e.JPG", "tree sub/e");
    // Neither c.txt nor d.zip appears among the expected folder parts, while .png and upper-case
    // .JPG files do.
    ts::write_file(tree / "c.txt", "skipped");
    ts::write_file(tree / "d.zip", "skipped");
    ts::write_file(dir_ / "outside" / "o.png", "outside o");
    ts::write_file(dir_ / "outside" / "p.png", "outside p");
    // A file link is uploaded under its own name inside the folder, never under a
    // "../" name of its target; a directory link is not entered.
    fs::create_symlink(dir_ / "outside" / "o.png", tree / "lnk.png");
    // dirlink leads to outside/, which holds o.png and p.png. Neither file appears in the expected
    // parts under a dirlink/ name; o.png is reached only through lnk.png.
    fs::create_directory_symlink(dir_ / "outside", tree / "dirlink");

    struct File {
        std::string name, content;
    };
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string input_kind;
        std::vector<File> files;
    };
    // In byte order the folder names sort as "A.png" < "a/z.png" < "b.png" < "lnk.png" <
    // "sub/e.JPG". The names are relative to the folder and use "/" as the separator.
    const std::vector<Case> cases = {
        {"video with upper-case extension",
         {"--mode", "video", "clip.MP4"},
         "video",
         {{"clip.MP4", video_bytes}}},
        {"sequence keeps order and duplicates",
         {"--mode", "sequence", "b.png", "./sub/../sub/a.jpg", "b.png"},
         "dir_files",
         {{"b.png", "image b"}, {"a.jpg", "image a"}, {"b.png", "image b"}}},
        {"folder lists recursively in byte order",
         {"--mode", "folder", "tree/"},
         "dir_folder",
         {{"A.png", "tree A"},
          {"a/z.png", "tree a/z"},
          {"b.png", "tree b"},
          {"lnk.png", "outside o"},
          {"sub/e.JPG", "tree sub/e"}}},
    };
    // After the rename no clip.mp4 is left. Every case here passes "--mode", though, so submit()
    // never appends the missing file.
    fs::rename(dir_ / "clip.mp4", dir_ / "clip.MP4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Submission run = submit(json::object(), c.args);
        EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
        // This check guards the index into requests[1] below.
        ASSERT_GE(run.requests.size(), 2u);
        EXPECT_EQ(request_lines(run.requests)[0], "GET /api/health");
        const json& post = run.requests[1];
        EXPECT_EQ(post["method"], "POST");
        EXPECT_EQ(post["path"], "/api/jobs");
        // Only the prefix is checked, because the boundary text differs from one upload to the
        // next.
        EXPECT_EQ(post["content_type"].get<std::string>().rfind("multipart/form-data; boundary=", 0), 0u);
        const json& parts = post["parts"];
        // One part per file plus the leading input_kind part; for example, the sequence case
        // expects 3 + 1 = 4 parts.
        ASSERT_EQ(parts.size(), c.files.size() + 1);
        EXPECT_EQ(parts[0]["name"], "input_kind");
        EXPECT_TRUE(parts[0]["filename"].is_null());
        EXPECT_TRUE(parts[0]["content_type"].is_null());
        // The stub reports each payload as hex, so bytes such as the NUL and CR LF in video_bytes
        // arrive intact for comparison.
        EXPECT_EQ(from_hex(parts[0]["content_hex"]), c.input_kind);
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(parts[i + 1]["name"], "files");
            EXPECT_EQ(parts[i + 1]["filename"], c.files[i].name);
            EXPECT_EQ(from_hex(parts[i + 1]["content_hex"]), c.files[i].content) << c.files[i].name;
        }
        // The line may stand anywhere in standard output, because the health answer is printed
        // before it.
        EXPECT_NE(run.result.out.find("job_id=job-1 input_kind=" + c.input_kind + "\n"),
                  std::string::npos);
    }
}

TEST_F(JobProtocol, HealthCheck) {
    struct Case {
        std::string name;
        json health;
        std::vector<std::string> args;
        std::string url_suffix;
        int exit_code;
        // Only a prefix is compared, so the progress lines and the final document that follow stay
        // unchecked here.
        std::string out_prefix;  // what standard output starts with
        std::string err;
        std::vector<std::string> first_requests;
    };
    // Health, the upload, and a single poll, because job_done() ends the job on the first answer.
    const std::vector<std::string> normal = {"GET /api/health", "POST /api/jobs", "GET /api/jobs/job-1"};
    const std::string job_line = "job_id=job-1 input_kind=video\n";
    const std::vector<Case> cases = {
        {"JSON re-serialised with sorted keys, UTF-8 as is",
         raw_answer(R"({"zz": [1], "a": "caf\u00e9"})"), {}, "", 0,
         "{\n  \"a\": \"caf\xC3\xA9\",\n  \"zz\": [\n    1\n  ]\n}\n" + job_line, "", normal},
        {"204 with empty body prints an empty line", raw_answer("", 204), {}, "", 0, "\n" + job_line, "",
         normal},
        {"text body printed as received", raw_answer("OK fine", 200), {}, "", 0, "OK fine\n" + job_line,
         "", normal},
        {"JSON with a comment counts as text", raw_answer("{\"a\": 1 /* up */}"), {}, "", 0,
         "{\"a\": 1 /* up */}\n" + job_line, "", normal},
        {"quiet prints nothing for health", answer({{"ok", true}}), {"-q"}, "", 0, "{\n  \"stage\"", "",
         normal},
        {"503 ends the run before any upload", raw_answer("down for maintenance", 503), {}, "", 2, "",
         "GET /api/health HTTP 503\ndown for maintenance\n", {"GET /api/health"}},
        {"skip-health starts with the upload", answer({{"ok", true}}), {"--skip-health"}, "", 0, job_line,
         "", {"POST /api/jobs", "GET /api/jobs/job-1"}},
        {"trailing slashes of the base URL", answer({{"ok", true}}), {"-q"}, "//", 0, "", "", normal},
        {"trailing backslash of the base URL", answer({{"ok", true}}), {"-q"}, "/\\/", 0, "", "", normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same job script is used for every case, so a run that passes the health check always
        // ends after one poll.
        const Submission run = submit({{"health", {c.health}}, {"job", {job_done()}}}, c.args, c.url_suffix);
        EXPECT_EQ(run.result.exit_code, c.exit_code);
        // substr clips to the output's length, so output shorter than the expected prefix makes
        // the comparison fail rather than throw.
        EXPECT_EQ(run.result.out.substr(0, c.out_prefix.size()), c.out_prefix);
        EXPECT_EQ(run.result.err, c.err);
        const std::vector<std::string> lines = request_lines(run.requests);
        ASSERT_GE(lines.size(), c.first_requests.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + c.first_requests.size()),
                  c.first_requests);
        // A failed health check must stop the client. For example, the 503 case allows "GET
        // /api/health" and nothing after it.
        if (c.exit_code != 0) {
            EXPECT_EQ(lines.size(), c.first_requests.size());
        }
    }
}

// Every case skips the health check, so the create-job answer is the first thing the client reads.
// A failing answer must end the run with exit code 2, after no request but the POST and before any
// job_id line is printed.
TEST_F(JobProtocol, CreateJobAnswers) {
    struct Case {
        std::string name;
        json create;
        int exit_code;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"201 with a string identifier is accepted", raw_answer(R"({"job_id": "j"})", 201), 0, ""},
        {"error status shows code and body", raw_answer(R"({"error": "disk full"})", 500), 2,
         "POST /api/jobs HTTP 500\n{\"error\": \"disk full\"}\n"},
        {"redirect status without target is not success", raw_answer("moved", 300), 2,
         "POST /api/jobs HTTP 300\nmoved\n"},
        {"not JSON", raw_answer("<html>busy</html>"), 2, "Invalid JSON in create-job response\n"},
        {"empty body", raw_answer(""), 2, "Invalid JSON in create-job response\n"},
        {"an array", raw_answer("[1, 2]"), 2, "Invalid response: [1, 2]\n"},
        {"no job_id", raw_answer(R"({"id": "x"})"), 2, "Invalid response: {\"id\": \"x\"}\n"},
        {"a numeric job_id is a type error", raw_answer(R"({"job_id": 7})"), 2,
         "[json.exception.type_error.302] type must be string, but is number\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the two exit-0 cases ever reach the job script.
        const Submission run = submit({{"create", {c.create}}, {"job", {job_done()}}}, {"--skip-health"});
        EXPECT_EQ(run.result.exit_code, c.exit_code);
        EXPECT_EQ(run.result.err, c.err);
        if (c.exit_code != 0) {
            EXPECT_EQ(request_lines(run.requests), std::vector<std::string>{"POST /api/jobs"});
            EXPECT_EQ(run.result.out, "");
        }
    }
}

// The identifier must be sent as a single path segment. Unreserved characters ("-", ".", "_", "~")
// stay as they are, and everything else is percent-encoded byte by byte. The dots of "../"
// therefore stay, while its "/" becomes %2F.
TEST_F(JobProtocol, JobIdentifierIsOneEncodedPathSegment) {
    struct Case {
        std::string id, path;
    };
    // Encoded by hand: "/"=%2F, "?"=%3F, " "=%20, "#"=%23, "é"=C3 A9.
    const Case cases[] = {
        {"Job-42-abc", "/api/jobs/Job-42-abc"},
        {"a.b_c~d", "/api/jobs/a.b_c~d"},
        {"../x/y?z=1#f", "/api/jobs/..%2Fx%2Fy%3Fz%3D1%23f"},
        {"caf\xC3\xA9 1", "/api/jobs/caf%C3%A9%201"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const Submission run = submit({{"create", {answer({{"job_id", c.id}})}}, {"job", {job_done()}}},
                               {"--skip-health"});
        EXPECT_EQ(run.result.exit_code, 0) << run.result.err;
        EXPECT_EQ(request_lines(run.requests),
                  (std::vector<std::string>{"POST /api/jobs", "GET " + c.path}));
        // The job_id line shows the identifier as received, not encoded, and it is the first line
        // because health is skipped.
        EXPECT_EQ(run.result.out.rfind("job_id=" + c.id + " input_kind=video\n", 0), 0u);
    }
}

TEST_F(JobProtocol, PollingUntilTheJobEnds) {
    // This answer never ends the job, so the cases that use it end only through the client's own
    // timeout.
    const json never_ends = answer({{"status", "running"}, {"stage", "analyzing"}});
    struct Case {
        std::string name;
        std::vector<json> job;
        std::vector<std::string> args;
        int exit_code;
        std::string progress;  // standard output between the job_id line and the document
        std::string err;
        // A range rather than a count, because the timed cases cannot fix how many polls fit
        // before the deadline.
        std::size_t min_polls, max_polls;
    };
    // The exit codes follow the final status: done gives 0, failed or cancelled 1, a bad answer 2,
    // a timeout 4. A line is printed only when status or stage differs from the previous answer;
    // for example, four polls with a repeated "[running] s" print three lines.
    const std::vector<Case> cases = {
        {"repeated line printed once",
         {answer({{"status", "queued"}, {"stage", "s"}}), answer({{"status", "running"}, {"stage", "s"}}),
          answer({{"status", "running"}, {"stage", "s"}}), answer({{"status", "done"}, {"stage", "s"}})},
         {}, 0, "[queued] s\n[running] s\n[done] s\n", "", 4, 4},
        {"stage change alone is a new line",
         {answer({{"status", "running"}, {"stage", "a"}}), answer({{"status", "running"}, {"stage", "b"}}),
          answer({{"status", "failed"}, {"stage", "b"}})},
         {}, 1, "[running] a\n[running] b\n[failed] b\n", "", 3, 3},
        {"a cancelled job has ended too",
         {answer({{"status", "running"}, {"stage", "analyzing"}}),
          answer({{"status", "cancelled"}, {"stage", "cancelled on request"}})},
         {}, 1, "[running] analyzing\n[cancelled] cancelled on request\n", "", 2, 2},
        {"missing keys count as empty", {answer(json::object()), answer({{"status", "done"}})}, {}, 0,
         "[] \n[done] \n", "", 2, 2},
        {"status compared exactly; a null stage is a type error",
         {answer({{"status", "DONE"}, {"extra", 1}}), answer({{"status", "done"}, {"stage", nullptr}})},
         {}, 2, "[DONE] \n", "[json.exception.type_error.302] type must be string, but is null\n", 2, 2},
        {"non-string status is a type error", {answer({{"status", 3}})}, {}, 2, "",
         "[json.exception.type_error.302] type must be string, but is number\n", 1, 1},
        {"error status", {raw_answer("no such job", 404)}, {}, 2, "", "GET job HTTP 404\nno such job\n", 1,
         1},
        {"not JSON", {raw_answer("{status: done}")}, {}, 2, "", "Invalid job JSON\n", 1, 1},
        {"not an object", {raw_answer(R"(["done"])")}, {}, 2, "", "Invalid job JSON\n", 1, 1},
        // With a 50 ms floor between polls, 0.3 s hold at most 0.3 / 0.05 + 1 = 7 requests.
        {"never ends", {never_ends}, {"--timeout", "0.3"}, 4, "[running] analyzing\n",
         "Timeout waiting for job\n", 1, 7},
        {"poll 0 uses the floor", {never_ends}, {"--poll", "0", "--timeout", "0.3"}, 4,
         "[running] analyzing\n", "Timeout waiting for job\n", 1, 7},
        {"negative poll uses the floor", {never_ends}, {"--poll=-2", "--timeout", "0.3"}, 4,
         "[running] analyzing\n", "Timeout waiting for job\n", 1, 7},
        {"timeout 0 allows at most one request", {never_ends}, {"--timeout", "0"}, 4,
         "[running] analyzing\n", "Timeout waiting for job\n", 0, 1},
        // The deadline lies in the past before the first request.
        {"negative timeout sends no status request", {job_done()}, {"--timeout=-5"}, 4, "",
         "Timeout waiting for job\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Submission run = submit({{"job", c.job}}, c.args);
        EXPECT_EQ(run.result.exit_code, c.exit_code);
        EXPECT_EQ(run.result.err, c.err);
        // Only status requests are counted; the health check and the upload are excluded.
        const std::size_t polls = job_requests(run).size();
        EXPECT_GE(polls, c.min_polls);
        EXPECT_LE(polls, c.max_polls);
        const std::string job_line = "job_id=job-1 input_kind=video\n";
        const std::size_t at = run.result.out.find(job_line);
        ASSERT_NE(at, std::string::npos);
        const std::string after = run.result.out.substr(at + job_line.size());
        // A job that ended is followed by its document, which starts with "{", right after the
        // progress lines.
        if (c.exit_code == 0 || c.exit_code == 1) {
            EXPECT_EQ(after.substr(0, c.progress.size()), c.progress);
            EXPECT_EQ(after.substr(c.progress.size(), 1), "{");
        } else {
            // Otherwise nothing may follow the progress. With "--timeout 0" the client may send no
            // poll at all, and then no progress line can have been printed, so the expected text
            // is empty.
            EXPECT_EQ(after, polls > 0 ? c.progress : "");
        }
    }
}

TEST_F(JobProtocol, FinalDocument) {
    // The service's answer uses other spacing and key order than the document.
    const json final_answer = raw_answer(R"({"status":"done","zeta":{"y":2,"x":1},"name":"na\u00efve"})");
    const json failed_answer = raw_answer(R"({"status":"failed","error":"decoder"})");
    // Written by hand: keys sorted, two-space indent, UTF-8 as is.
    const std::string done_doc =
        "{\n  \"name\": \"na\xC3\xAFve\",\n  \"status\": \"done\",\n  \"zeta\": {\n    \"x\": 1,\n"
        "    \"y\": 2\n  }\n}";
    const std::string failed_doc = "{\n  \"error\": \"decoder\",\n  \"status\": \"failed\"\n}";
    // Because the old content is longer than the document, the exact read-back below fails if the
    // client overwrites old.json without truncating it first.
    ts::write_file(dir_ / "old.json", std::string(500, 'x'));  // longer than the document

    struct Case {
        std::string name;
        json job;
        std::vector<std::string> args;
        int exit_code;
        std::string out;   // exact standard output; "*" = not checked
        std::string err;
        std::string file;  // file to read back, relative to the working directory
        std::string file_content;
    };
    // Exit code 3 marks output-file errors. /dev/full can be opened but refuses writes, which
    // separates "Cannot write" from "Cannot open". A failed job still gets its document, with exit
    // code 1.
    const std::vector<Case> cases = {
        {"quiet to standard output prints only the document", final_answer, {"-q"}, 0, done_doc + "\n",
         "", "", ""},
        {"not quiet ends with the document", final_answer, {"--skip-health"}, 0,
         "job_id=job-1 input_kind=video\n[done] \n" + done_doc + "\n", "", "", ""},
        {"quiet to a file prints nothing", final_answer, {"-q", "-o", "result.json"}, 0, "", "",
         "result.json", done_doc},
        {"file replaces old content, path as typed", final_answer,
         {"--skip-health", "--output", "./old.json"}, 0,
         "job_id=job-1 input_kind=video\n[done] \nWrote ./old.json\n", "", "old.json", done_doc},
        {"failed job still writes its document", failed_answer, {"-q", "-o", "failed.json"}, 1, "", "",
         "failed.json", failed_doc},
        {"failed job to standard output", failed_answer, {"-q"}, 1, failed_doc + "\n", "", "", ""},
        {"directory that does not exist", final_answer, {"-q", "-o", "no/such/dir/out.json"}, 3, "",
         "Cannot open output file\n", "", ""},
        {"full device", final_answer, {"-q", "-o", "/dev/full"}, 3, "", "Cannot write output file\n", "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Submission run = submit({{"job", {c.job}}}, c.args);
        EXPECT_EQ(run.result.exit_code, c.exit_code);
        EXPECT_EQ(run.result.out, c.out);
        EXPECT_EQ(run.result.err, c.err);
        // Every job answer here ends the job, so exactly one poll precedes the document.
        EXPECT_EQ(job_requests(run).size(), 1u);  // the job had ended in every case
        // An empty name means the case writes to standard output and leaves no file to check.
        if (!c.file.empty()) {
            EXPECT_EQ(ts::read_file(dir_ / c.file), c.file_content);
        }
    }
}

TEST_F(JobProtocol, TransferFailuresAndRedirects) {
    std::string closed_url;
    {
        const JobService gone;
        // The URL is copied before the closing brace destroys the service, so it names an address
        // where nothing listens.
        closed_url = gone.url();
    }  // nothing listens there any more

    struct Case {
        std::string name;
        json script;
        std::vector<std::string> args;
        int exit_code;
        std::string err;
        std::vector<std::string> requests;
    };
    // The 3 s delay exceeds the 1 s limit that a 0.2 s timeout rounds up to.
    const json slow = {{"status", 200}, {"json", {{"job_id", "job-1"}}}, {"delay", 3}};
    const json loop = {{"status", 302}, {"headers", {{"Location", "/api/health"}}}};
    // Eleven health requests before CURLE_TOO_MANY_REDIRECTS mean the client follows at most 10
    // redirects.
    std::vector<std::string> loop_requests(11, "GET /api/health");  // first + 10 redirects
    // "--url" comes after the defaults and overrides the stub's address. The no-service cases
    // therefore record no request, even though submit() still loads the stub.
    const std::vector<Case> cases = {
        {"no service", json::object(), {"--url", closed_url}, 2,
         "GET failed: " + curl_text(CURLE_COULDNT_CONNECT) + "\n", {}},
        {"no service, upload first", json::object(), {"--url", closed_url, "--skip-health"}, 2,
         "POST /api/jobs failed: " + curl_text(CURLE_COULDNT_CONNECT) + "\n", {}},
        {"malformed URL", json::object(), {"--url", "http://[::1"}, 2,
         "GET failed: " + curl_text(CURLE_URL_MALFORMAT) + "\n", {}},
        // 0.2 s rounds up to 1 s; a truncation to 0 would mean "no time-out" and
        // the slow answer would arrive.
        {"slow health answer", {{"health", {{{"delay", 3}, {"json", {{"ok", 1}}}}}}},
         {"--http-timeout", "0.2"}, 2, "GET failed: " + curl_text(CURLE_OPERATION_TIMEDOUT) + "\n",
         {"GET /api/health"}},
        {"slow create-job answer", {{"create", {slow}}}, {"--upload-timeout", "0.2", "--skip-health"}, 2,
         "POST /api/jobs failed: " + curl_text(CURLE_OPERATION_TIMEDOUT) + "\n", {"POST /api/jobs"}},
        {"redirect followed within the service",
         {{"health", {{{"status", 302}, {"headers", {{"Location", "/status"}}}}}},
          {"other", {answer({{"up", true}})}},
          {"job", {job_done()}}},
         {"-q"}, 0, "", {"GET /api/health", "GET /status", "POST /api/jobs", "GET /api/jobs/job-1"}},
        {"redirect loop ends", {{"health", {loop}}}, {}, 2,
         "GET failed: " + curl_text(CURLE_TOO_MANY_REDIRECTS) + "\n", loop_requests},
        {"redirect to a local file is refused",
         {{"health", {{{"status", 302}, {"headers", {{"Location", "file:///etc/hostname"}}}}}}}, {}, 2,
         "GET failed: " + curl_text(CURLE_UNSUPPORTED_PROTOCOL) + "\n", {"GET /api/health"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Submission run = submit(c.script, c.args);
        EXPECT_EQ(run.result.exit_code, c.exit_code);
        EXPECT_EQ(run.result.err, c.err);
        // The whole request list is compared, so a refused redirect must leave only the first
        // request, and a followed one must show its target "GET /status" in sequence.
        EXPECT_EQ(request_lines(run.requests), c.requests);
    }
}

}  // namespace
