// The real glimmerscan-web under hostile and careless input: upload names that try to leave
// the job's directory, bodies over the limit or malformed, wrong submissions, unknown ids,
// analyses that run too long or take too much memory, and many submissions at once.

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "web_fixtures.hpp"
#include "web_service.hpp"

namespace {

using namespace web_test;

// A token in every hostile name, to find anything written under it anywhere.
std::string unique_token() {
    // Builds the token from the process id and a random number below one million, so two test
    // processes running at once never share a token; for example pid 4242 and a draw of 123456789
    // give "gsw4242x456789".
    std::random_device rd;
    return "gsw" + std::to_string(::getpid()) + "x" + std::to_string(rd() % 1000000);
}

// Every entry below `dir` whose name contains `token`.
std::vector<std::string> named_with(const fs::path& dir, const std::string& token, bool recursive) {
    // Collects full paths, not just names, so a failure message shows where a stray file landed.
    std::vector<std::string> found;
    // Errors go into ec instead of throwing, so a directory that cannot be opened simply yields no
    // entries and the search stops at the first error.
    std::error_code ec;
    // Only the last path component is tested. With a recursive walk, a directory named with the
    // token is still reported itself, and its contents are visited too.
    const auto check = [&](const fs::directory_entry& e) {
        if (e.path().filename().string().find(token) != std::string::npos) {
            found.push_back(e.path().string());
        }
    };
    if (recursive) {
        // Unreadable directories are skipped instead of ending the walk. Any other error sets ec,
        // which ends the loop and keeps what was found up to that point.
        for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            check(*it);
        }
    } else {
        // Only the top level is listed here. This is used for the working and temporary
        // directories, which other processes share.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            check(*it);
        }
    }
    return found;
}

// Each test first calls start with its own service arguments. Until then service_ is null, so
// post, post_raw and expect_service_healthy may only be used after start.
class HostileInput : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& args = {}) {
        // Replaces any running service with a new one on this test's data directory. A
        // construction that fails throws std::runtime_error out of start, which the configuration
        // test depends on.
        service_ = std::make_unique<WebService>(data(), args);
    }
    // The data directory sits inside the test's temporary directory, so every job file the service
    // writes is removed with it.
    fs::path data() const { return dir_ / "data"; }

    // POST /api/jobs with these parts; returns status and parsed body.
    std::pair<int, json> post(const httplib::MultipartFormDataItems& items) {
        // A fresh client per call, so one request's connection state cannot leak into the next.
        httplib::Client c = service_->client();
        const auto res = c.Post("/api/jobs", items);
        // With no HTTP answer at all, the test fails here but carries on: status 0 and a null body
        // then fail the caller's own expectations as well.
        if (!res) {
            ADD_FAILURE() << "POST failed: " << httplib::to_string(res.error());
            return {0, json()};
        }
        // Parsing without exceptions turns a non-JSON body into a discarded value, which fails
        // is_object checks instead of aborting the test.
        return {res->status, json::parse(res->body, nullptr, false)};
    }

    // Sends the body exactly as given, under any content type, so malformed multipart bodies reach
    // the service unchanged.
    std::pair<int, json> post_raw(const std::string& content_type, const std::string& body) {
        httplib::Client c = service_->client();
        const auto res = c.Post("/api/jobs", body, content_type);
        if (!res) {
            ADD_FAILURE() << "POST failed: " << httplib::to_string(res.error());
            return {0, json()};
        }
        return {res->status, json::parse(res->body, nullptr, false)};
    }

    // Run after a batch of refusals to show the service still answers requests afterwards.
    void expect_service_healthy() {
        int status = 0;
        const json health = get_json(*service_, "/api/health", &status);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(health["status"], "ok");
    }

    // Owns the whole test tree, the service's data directory included, for the length of one test.
    ts::TempDir dir_;
    std::unique_ptr<WebService> service_;
};

// Upload names must come back as reported strings only; none may turn into a file name or path
// anywhere.
TEST_F(HostileInput, UploadNamesAreDataAndNeverPaths) {
    start();
    const std::string token = unique_token();
    // The names try a climb out of the directory, an absolute path, Windows separators, an
    // embedded NUL byte, a climb after a subdirectory, and markup.
    const std::vector<std::string> names = {
        "../../" + token + "-up.png",
        "/tmp/" + token + "-absolute.png",
        "..\\..\\" + token + "-backslash.png",
        std::string("nul\0", 4) + token + "-nul.png",
        "sub/../../../" + token + "-mixed.png",
        "<img src=x onerror=alert(1)>" + token + ".png",
    };
    // With dir_files, all six names are stored as separate frames of one sequence.
    httplib::MultipartFormDataItems items = {part("input_kind", "dir_files")};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // png_bytes gets 0, 40, 80, 120, 160 and 200, so each upload has different content.
        items.push_back(part("files", png_bytes(static_cast<int>(40 * i)), names[i]));
    }
    // Expected to be accepted: the names are data, so they are no reason for a refusal.
    const auto [status, created] = post(items);
    ASSERT_EQ(status, 201) << created.dump();
    const std::string id = created["job_id"];
    const json job = wait_until_ended(*service_, id);
    EXPECT_EQ(job["status"], "done") << job.dump(2);
    // The names are reported byte for byte, including the one with the NUL. Nothing was cleaned or
    // cut.
    EXPECT_EQ(job["uploads"].get<std::vector<std::string>>(), names);

    // Nothing anywhere carries a name from the uploads: not below the test's directory, the
    // service's working directory or the temporary directory.
    EXPECT_TRUE(named_with(dir_.path(), token, true).empty());
    // The working directory and the temporary directory are listed only one level deep, where a
    // climbing or absolute name would have landed.
    EXPECT_TRUE(named_with(fs::current_path(), token, false).empty());
    EXPECT_TRUE(named_with(fs::temp_directory_path(), token, false).empty());
    // Even before deletion, an ended job must leave an empty result from job_files_after_end for
    // the data directory.
    EXPECT_TRUE(job_files_after_end(data()).empty());
    // Deleted, the job leaves nothing at all.
    httplib::Client c = service_->client();
    // Deleting must succeed with 200 and then leave job_files with nothing for this data
    // directory.
    const auto deleted = c.Delete("/api/jobs/" + id);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 200);
    EXPECT_TRUE(job_files(data()).empty());
}

// Limits of 100000 bytes per upload body and three files. Each case below goes over exactly one of
// them.
TEST_F(HostileInput, UploadsOverTheLimitAreRefusedAndLeaveNothing) {
    start({"--max-upload-bytes", "100000", "--max-files", "3"});
    // 150000 bytes is 50000 over the byte limit, and the length is announced before any of it is
    // read.
    const std::string big(150000, 'x');
    // A case sends its own request and expects one status, so announced, streamed and counted
    // limits are checked by the same loop.
    struct Case {
        const char* name;
        std::function<std::pair<int, json>()> send;
        int status;
    };
    const std::vector<Case> cases = {
        {"announced length over the limit",
         [&] { return post({part("input_kind", "video"), part("files", big, "a.mp4")}); }, 413},
        {"chunked body growing over the limit",
         [&] {
             // The body is streamed in chunks with no announced length, so the service can only
             // find the size while reading.
             httplib::Client c = service_->client();
             // A well-formed multipart start, so the refusal can only come from the size of what
             // follows.
             const std::string head =
                 "--B\r\nContent-Disposition: form-data; name=\"input_kind\"\r\n\r\nvideo\r\n"
                 "--B\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.mp4\"\r\n\r\n";
             // Counts only the filler bytes, not the head.
             std::size_t sent = 0;
             const auto res = c.Post(
                 "/api/jobs",
                 [&](std::size_t, httplib::DataSink& sink) {
                     // The head is written once, on the first call of the provider.
                     if (sent == 0) {
                         sink.write(head.data(), head.size());
                     }
                     // Just past the limit: the whole body sits in the socket's buffers
                     // before the service refuses it, so the client reads the answer
                     // instead of failing a send into the connection the service closed.
                     if (sent > 100000) {
                         // Chunks of 8192 bytes: after 12 chunks sent is 98304, so a 13th is
                         // written (106496). The next call then sees more than 100000 and ends the
                         // body.
                         sink.done();
                         return true;
                     }
                     // Each chunk is 8192 bytes of filler after the head, so the file part grows
                     // by that much per call.
                     const std::string chunk(8192, 'y');
                     sent += chunk.size();
                     return sink.write(chunk.data(), chunk.size());
                 },
                 "multipart/form-data; boundary=B");
             // A connection that fails outright gives status 0, which fails the expected 413.
             return res ? std::make_pair(res->status, json::parse(res->body, nullptr, false))
                        : std::make_pair(0, json());
         },
         413},
        {"more files than allowed",
         [&] {
             // Four small images against a limit of three files; each is far under the byte limit.
             httplib::MultipartFormDataItems items = {part("input_kind", "dir_files")};
             for (int i = 0; i < 4; ++i) {
                 items.push_back(part("files", png_bytes(i), std::to_string(i) + ".png"));
             }
             return post(items);
         },
         413},
    };
    // Every refusal must carry a JSON error message and leave no job files behind, one case after
    // another on the same service.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, body] = c.send();
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(body.is_object() && body["error"].is_string()) << body.dump();
        EXPECT_TRUE(job_files(data()).empty());
    }
    // After the three refusals, including a connection cut mid-body, the service must still
    // answer.
    expect_service_healthy();
}

TEST_F(HostileInput, MalformedBodiesAreRefusedAndLeaveNothing) {
    start();
    // Declares boundary B, which all the bodies below use except the one that leaves the boundary
    // out.
    const std::string type = "multipart/form-data; boundary=B";
    // A complete file part, reused so each case differs from a valid body only in the defect it
    // names.
    const std::string file_part =
        "--B\r\nContent-Disposition: form-data; name=\"files\"; filename=\"a.png\"\r\n\r\n" + png_bytes(1) + "\r\n";
    struct Case {
        const char* name;
        std::string content_type;
        std::string body;
        int status;
    };
    // The cases are: a last part that never ends, a missing boundary, a part with no name, an
    // unquoted name, and a 9000-byte header line with no end (all 400). A JSON body gets 415.
    const std::vector<Case> cases = {
        {"cut off before the closing boundary", type,
         "--B\r\nContent-Disposition: form-data; name=\"input_kind\"\r\n\r\ndir_files\r\n" + file_part + file_part +
             "--B\r\nContent-Disposition: form-data; name=\"files\"; filename=\"c.png\"\r\n\r\nabc",
         400},
        {"no boundary in the content type", "multipart/form-data", file_part + "--B--\r\n", 400},
        {"part without a name", type, "--B\r\nContent-Disposition: form-data\r\n\r\nx\r\n--B--\r\n", 400},
        {"unquoted part name", type, "--B\r\nContent-Disposition: form-data; name=files\r\n\r\nx\r\n--B--\r\n", 400},
        {"header line without end", type, "--B\r\nContent-Disposition: form-data; name=\"" + std::string(9000, 'n'),
         400},
        {"no multipart at all", "application/json", R"({"input_kind": "video"})", 415},
    };
    // Each malformed body must be answered with a JSON error and leave no job files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, body] = post_raw(c.content_type, c.body);
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(body.is_object() && body["error"].is_string()) << body.dump();
        EXPECT_TRUE(job_files(data()).empty());
    }
    expect_service_healthy();
}

// `curl -X POST` sends no body length: answered at once with the reason, where the
// service would otherwise wait for a body until the sender gave up.
TEST_F(HostileInput, APostWithoutABodyLengthIsAnsweredAtOnce) {
    start();
    // Both the job creation route and the cancel route of a well-formed 32-hex-digit id must
    // answer a POST that has no length.
    for (const std::string path : {"/api/jobs", "/api/jobs/0123456789abcdef0123456789abcdef/cancel"}) {
        SCOPED_TRACE(path);
        // A raw socket lets the request go out with neither Content-Length nor Transfer-Encoding,
        // exactly as described above.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The service listens on the loopback address at its own port.
        address.sin_port = htons(static_cast<uint16_t>(service_->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Bounds every recv at 5 s. A service still waiting for a body makes recv fail, so the
        // answer stays empty and the status check fails instead of hanging.
        const timeval wait{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // Connection: close makes the service close after its answer, so recv returns 0 and the
        // read loop ends.
        const std::string head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(::send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        std::string answer;
        char buffer[4096];
        // Reads until the service closes the connection, a receive times out, or an error occurs.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        // rfind from position 0 only matches at the start, so the answer must begin with the 411
        // status line.
        EXPECT_EQ(answer.rfind("HTTP/1.1 411 ", 0), 0u) << answer;
        EXPECT_NE(answer.find(R"({"error":"a POST needs a Content-Length header (0 without a body) or chunked )"
                              R"(transfer encoding"})"),
                  std::string::npos)
            << answer;
    }
    expect_service_healthy();
}

// The service's own --config, which every job without one gets, is checked as a job's.
TEST_F(HostileInput, AServiceConfigurationTheAnalyzerWouldRefuseStopsTheStart) {
    // step_name given as an array, a type the analyzer's configuration rules refuse.
    ts::write_file(dir_ / "step.json", R"({"step_name": ["unlock"]})");
    // start is expected to throw; reaching the next line means the service came up with a
    // configuration the analyzer would refuse.
    try {
        start({"--config", (dir_ / "step.json").string()});
        ADD_FAILURE() << "the service started";
    } catch (const std::runtime_error& e) {
        // The message must name the flag, the file's path and the analyzer's own configuration
        // error, in that order.
        EXPECT_NE(std::string(e.what()).find("--config: " + (dir_ / "step.json").string() +
                                             ": Config error: step_name must be a JSON string"),
                  std::string::npos)
            << e.what();
    }
}

// Each submission is refused with 400 and a reason that names its problem, and nothing is queued.
TEST_F(HostileInput, WrongSubmissionsNameTheirReason) {
    start();
    // Small distinct PNG parts named f1.png, f2.png and so on, for building submissions.
    const auto png = [](int i) { return part("files", png_bytes(i), "f" + std::to_string(i) + ".png"); };
    struct Case {
        const char* name;
        httplib::MultipartFormDataItems items;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no input_kind", {png(1), png(2)}, "missing input_kind"},
        {"unknown input_kind", {part("input_kind", "zip"), png(1)}, "unknown input_kind 'zip'"},
        {"no files", {part("input_kind", "video")}, "no files"},
        {"video with two files", {part("input_kind", "video"), png(1), png(2)}, "exactly one file, got 2"},
        {"sequence of one image", {part("input_kind", "dir_files"), png(1)}, "at least two images, got 1"},
        {"folder with one image",
         {part("input_kind", "dir_folder"), png(1), part("files", "notes", "notes.txt")},
         "at least two images, got 1"},
        {"file without a name", {part("input_kind", "dir_files"), png(1), part("files", "abc", "")},
         "needs a file name"},
        {"config that is not an object",
         {part("input_kind", "dir_files"), png(1), png(2), part("config", "[1, 2]")},
         "config is not a JSON object"},
        // Read by the analyzer's rules: a job that can only fail is never queued.
        {"config that is not JSON", {part("input_kind", "dir_files"), png(1), png(2), part("config", "{'a': 1}")},
         "Config error: config is not valid JSON: [json.exception.parse_error.101] parse error at line 1, column 2"},
        {"config with a wrongly typed field",
         {part("input_kind", "dir_files"), png(1), png(2), part("config", R"({"step_name": 5})")},
         "Config error: step_name must be a JSON string"},
        // The photosensitivity check is asked for with 1 or true, declined with 0 or false.
        {"photosensitivity neither yes nor no",
         {part("input_kind", "dir_files"), png(1), png(2), part("photosensitivity", "yes")},
         "photosensitivity must be 1 or true to run the check, 0 or false not to; got 'yes'"},
        {"photosensitivity empty", {part("input_kind", "dir_files"), png(1), png(2), part("photosensitivity", "")},
         "photosensitivity must be 1 or true to run the check, 0 or false not to; got ''"},
        {"photosensitivity as a browser sends a checkbox without a value",
         {part("input_kind", "dir_files"), png(1), png(2), part("photosensitivity", "on")},
         "photosensitivity must be 1 or true to run the check, 0 or false not to; got 'on'"},
        {"photosensitivity too long to be an answer",
         {part("input_kind", "dir_files"), png(1), png(2), part("photosensitivity", std::string(100, '1'))},
         "photosensitivity must be 1 or true to run the check, 0 or false not to"},
        {"photosensitivity twice",
         {part("input_kind", "dir_files"), png(1), part("photosensitivity", "1"), png(2),
          part("photosensitivity", "0")},
         "photosensitivity is given more than once"},
        // Uploads from which no frame can be read, known from their first bytes.
        {"empty video", {part("input_kind", "video"), part("files", "", "empty.mp4")},
         "cannot analyse 'empty.mp4': the file is empty"},
        {"text named as a video", {part("input_kind", "video"), part("files", "just some notes\n", "notes.mp4")},
         "cannot analyse 'notes.mp4': its content is text/plain, not a video"},
        {"image sent as a video", {part("input_kind", "video"), part("files", png_bytes(3), "still.mp4")},
         "cannot analyse 'still.mp4': its content is image/png, not a video"},
        {"empty image in a sequence", {part("input_kind", "dir_files"), png(1), part("files", "", "blank.png")},
         "cannot analyse 'blank.png': the file is empty"},
        {"video in a sequence",
         {part("input_kind", "dir_files"), png(1), part("files", ts::read_file(sample_video()), "clip.png")},
         "cannot analyse 'clip.png': its content is video/mp4, not an image"},
        {"long name shortened",
         {part("input_kind", "video"), part("files", "", std::string(300, 'n') + ".mp4")},
         "cannot analyse '" + std::string(80, 'n') + "...': the file is empty"},
    };
    // A case passes when its reason appears anywhere in the error text, so a longer message with
    // more detail still matches.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, body] = post(c.items);
        EXPECT_EQ(status, 400);
        EXPECT_NE(body.value("error", "").find(c.reason), std::string::npos) << body.dump();
        EXPECT_TRUE(job_files(data()).empty());
    }
    // Every refusal left one line with its reason in the service's log, and no more.
    const std::string log = service_->err();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix each refusal's log line must carry.
        const std::string line = "refused POST /api/jobs (400): ";
        std::size_t found = 0;
        // Counts every occurrence of this case's reason in the log.
        for (std::size_t at = log.find(c.reason); at != std::string::npos; at = log.find(c.reason, at + 1)) {
            ++found;
            // Finds where the line holding the occurrence begins, and checks that the refusal
            // prefix appears in the log text from there.
            const std::size_t start = log.rfind('\n', at);
            EXPECT_NE(log.substr(start == std::string::npos ? 0 : start + 1, at).find(line), std::string::npos) << log;
        }
        // Some reasons are shared by two cases (or hold another's).
        const auto sharing = std::count_if(cases.begin(), cases.end(), [&](const Case& other) {
            return other.reason.find(c.reason) != std::string::npos;
        });
        EXPECT_EQ(found, static_cast<std::size_t>(sharing)) << log;
    }
    // The 300-character name must be shortened to 80 characters before logging, so 81 n's in a row
    // would mean it was logged whole.
    EXPECT_EQ(log.find(std::string(81, 'n')), std::string::npos) << "a long upload name was logged whole";
    // No refusal created a job.
    EXPECT_EQ(get_json(*service_, "/api/jobs")["total"], 0);
    // Either answer is taken.
    for (const char* answer : {"1", "true", "0", "false"}) {
        SCOPED_TRACE(answer);
        const auto [status, body] =
            post({part("input_kind", "dir_files"), png(1), png(2), part("photosensitivity", answer)});
        EXPECT_EQ(status, 201) << body.dump();
        // Only "1" and "true" ask for the check; then the answer carries a photosensitivity
        // object.
        const bool asked = answer == std::string("1") || answer == std::string("true");
        EXPECT_EQ(body["photosensitivity"].is_object(), asked) << body.dump();
    }
}

// Unknown ids, ids that are not ids, encoded climbs, a NUL byte, unknown API paths and a path
// naming a file all get 404 with a JSON error.
TEST_F(HostileInput, UnknownIdsAndPathsGetJson404) {
    start();
    for (const std::string path :
         {"/api/jobs/00000000000000000000000000000000", "/api/jobs/not-an-id", "/api/jobs/..%2F..%2Fjobs.sqlite",
          "/api/jobs/00000000000000000000000000000000/report",
          "/api/jobs/00000000000000000000000000000000/photosensitivity", "/api/jobs/%00", "/api/nothing",
          "/jobs.sqlite"}) {
        SCOPED_TRACE(path);
        int status = 0;
        const json body = get_json(*service_, path, &status);
        EXPECT_EQ(status, 404);
        EXPECT_TRUE(body["error"].is_string());
    }
}

TEST_F(HostileInput, AnalysisOverTheTimeLimitIsKilled) {
    const fs::path pid_file = dir_ / "pid";
    // exec makes sleep take over the shell's pid, so the pid written is the process the service
    // must kill.
    const fs::path slow = analyzer_script(dir_.path(), "slow.sh", "echo $$ > '" + pid_file.string() + "'\nexec sleep 60");
    // A 1 s limit against a 60 s sleep, so only the kill can end the job in time.
    start({"--analyzer", slow.string(), "--job-timeout", "1"});
    const auto [status, created] = post({part("input_kind", "dir_files"), part("files", png_bytes(1), "a.png"),
                                         part("files", png_bytes(2), "b.png")});
    ASSERT_EQ(status, 201);
    const json job = wait_until_ended(*service_, created["job_id"]);
    EXPECT_EQ(job["status"], "failed");
    EXPECT_NE(job["error"].get<std::string>().find("longer than 1 s"), std::string::npos) << job.dump(2);
    // The pid the script wrote, read back to check on the process after the job ended.
    const pid_t analyzer = std::stoi(ts::read_file(pid_file));
    // The sleep would have lasted 60 s, so a process still running here would have outlived its
    // job.
    EXPECT_FALSE(process_running(analyzer));
    EXPECT_TRUE(job_files_after_end(data()).empty());
}

TEST_F(HostileInput, AnalysisOverTheMemoryLimitFails) {
    // Asks for 1 GiB before it would analyse.
    const fs::path hungry =
        analyzer_script(dir_.path(), "hungry.sh", "python3 -c 'b = bytearray(1 << 30)' || exit 2\nexec \"$REAL\" \"$@\"");
    // 256 MB is below the 1 GiB the script asks for, so the allocation fails and the script exits
    // 2 before running the real analyzer.
    start({"--analyzer", hungry.string(), "--memory-limit-mb", "256"});
    const auto [status, created] = post({part("input_kind", "dir_files"), part("files", png_bytes(1), "a.png"),
                                         part("files", png_bytes(2), "b.png")});
    ASSERT_EQ(status, 201);
    const json job = wait_until_ended(*service_, created["job_id"]);
    EXPECT_EQ(job["status"], "failed");
    // The job's error text must be exactly "MemoryError", nothing more.
    EXPECT_EQ(job["error"], "MemoryError");
}

// A job asked for the photosensitivity check is done only with the check's verdict.
TEST_F(HostileInput, AnalysisThatLeavesNoPhotosensitivityDocumentFails) {
    // Runs in the analysis's working directory, where the document is written.
    const fs::path forgetful = analyzer_script(dir_.path(), "forgetful.sh",
                                               "\"$REAL\" \"$@\" || exit $?\nrm -f photosensitivity.json");
    // The real analyzer succeeds, then the script removes photosensitivity.json; the analysis
    // itself is not at fault.
    start({"--analyzer", forgetful.string()});
    const auto [status, created] = post({part("input_kind", "dir_files"), part("files", png_bytes(1), "a.png"),
                                         part("files", png_bytes(2), "b.png"), part("photosensitivity", "true")});
    ASSERT_EQ(status, 201);
    const json job = wait_until_ended(*service_, created["job_id"]);
    EXPECT_EQ(job["status"], "failed");
    EXPECT_EQ(job["error"], "the analyzer wrote no photosensitivity document");
    // The job reports no verdict instead of an invented one.
    EXPECT_TRUE(job["photosensitivity"]["verdict"].is_null()) << job.dump(2);
}

TEST_F(HostileInput, FullQueueRefusesNewJobs) {
    const fs::path slow = analyzer_script(dir_.path(), "slow.sh", "exec sleep 60");
    // One worker and room for one waiting job, so a third submission finds the queue full.
    start({"--analyzer", slow.string(), "--workers", "1", "--max-queued", "1"});
    const httplib::MultipartFormDataItems items = {part("input_kind", "video"),
                                                   part("files", ts::read_file(sample_video()), "a.mp4")};
    const auto [first, running] = post(items);
    ASSERT_EQ(first, 201);
    // Waits until the first job holds the worker, so the second fills the queue instead of being
    // taken at once.
    wait_for_job(*service_, running["job_id"], [](const json& j) { return j["status"] == "running"; });
    EXPECT_EQ(post(items).first, 201);  // waits
    // The third has neither a worker nor a queue place and gets 503 with a reason.
    const auto [third, refused] = post(items);
    EXPECT_EQ(third, 503);
    EXPECT_TRUE(refused["error"].is_string());
}

TEST_F(HostileInput, TwentyConcurrentSubmissionsAllFinishWithinTheWorkerLimit) {
    constexpr int workers = 2;
    constexpr int jobs = 20;
    // Each analysis appends a "start" and an "end" line, each with a time in nanoseconds.
    const fs::path log = dir_ / "runs.log";
    // Records when each analysis starts and ends; the pause makes overlaps certain to show.
    const fs::path timed = analyzer_script(
        dir_.path(), "timed.sh",
        "echo \"start $(date +%s%N)\" >> '" + log.string() + "'\nsleep 0.3\n\"$REAL\" \"$@\"\nrc=$?\n"
        "echo \"end $(date +%s%N)\" >> '" + log.string() + "'\nexit $rc");
    // Two workers for twenty jobs, so most jobs must wait their turn.
    start({"--analyzer", timed.string(), "--workers", std::to_string(workers)});
    // Both images are written once and shared by all twenty clients.
    ts::write_file(dir_ / "a.png", png_bytes(10));
    ts::write_file(dir_ / "b.png", png_bytes(200));

    // All twenty clients are started before any is waited on, so their submissions overlap.
    std::vector<std::unique_ptr<ts::ChildProcess>> clients;
    for (int i = 0; i < jobs; ++i) {
        clients.push_back(std::make_unique<ts::ChildProcess>(std::vector<std::string>{
            ts::client_bin(), "--url", service_->url(), "--mode", "sequence", "--poll", "0.1", "--timeout", "240",
            "-q", "-o", (dir_ / ("job" + std::to_string(i) + ".json")).string(), (dir_ / "a.png").string(),
            (dir_ / "b.png").string()}));
    }
    for (int i = 0; i < jobs; ++i) {
        // Every client must exit with 0 and write a finished job document.
        EXPECT_EQ(clients[i]->wait().shell_status(), 0) << clients[i]->err();
        const json job = json::parse(ts::read_file(dir_ / ("job" + std::to_string(i) + ".json")));
        EXPECT_EQ(job["status"], "done");
    }

    // Each event is a time and a step, +1 for a start and -1 for an end.
    std::vector<std::pair<long long, int>> events;
    std::istringstream lines(ts::read_file(log));
    std::string what;
    long long when = 0;
    // Reads pairs of word and time until the log runs out.
    while (lines >> what >> when) {
        events.emplace_back(when, what == "start" ? 1 : -1);
    }
    // Twenty jobs give forty events: each analysis started and ended exactly once.
    ASSERT_EQ(events.size(), static_cast<std::size_t>(2 * jobs));
    // Sorting pairs puts -1 before +1 at an equal time, so an end and a start in the same
    // nanosecond do not count as overlapping.
    std::sort(events.begin(), events.end());  // an end sorts before a start at the same time
    int running = 0;
    int most = 0;
    // A sweep over the sorted events; running is the number of analyses in progress after each
    // event.
    for (const auto& [t, step] : events) {
        running += step;
        most = std::max(most, running);
    }
    // Equal to two means analyses did run side by side, and never more than the workers allow.
    EXPECT_EQ(most, workers);
    // Once every client has its result, nothing is left waiting in the queue.
    EXPECT_EQ(get_json(*service_, "/api/health")["queue_length"], 0);
    EXPECT_TRUE(job_files_after_end(data()).empty());
}

}  // namespace
