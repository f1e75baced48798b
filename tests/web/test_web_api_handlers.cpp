// The service's handlers called directly with request and response values, on a real
// SQLite store in a temporary directory: what each refuses and how, without a socket.
// The end-to-end tests run the same routes through the real glimmerscan-web.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "http/api_handlers.hpp"
#include "common/wall_clock.hpp"
#include "http/job_document.hpp"
#include "http/job_name.hpp"
#include "http/refusals.hpp"
#include "test_support.hpp"
#include "web/job_store.hpp"
#include "web/sqlite_job_store.hpp"

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using nlohmann::json;

// One part of a multipart body as the HTTP library hands it to a handler.
struct Part {
    // The form field's name: "files" for uploads, otherwise a setting such as input_kind or
    // config.
    std::string name;
    // Left empty for a plain form field; only uploads carry a file name.
    std::string filename;
    std::string content;
};

// Hands the parts over the way the library's multipart reader does: each part's header,
// then its content in pieces.
httplib::ContentReader parts_reader(std::vector<Part> parts) {
    // The first callback stands in for a plain body and accepts it without reading anything; the
    // second replays the parts. Content arrives in pieces of 5 bytes, so a 12-byte part comes as
    // 5, 5 and 2 and a handler must join pieces across calls.
    return httplib::ContentReader([](const httplib::ContentReceiver&) { return true; },
                                  [parts = std::move(parts)](const httplib::MultipartContentHeader& header,
                                                             const httplib::ContentReceiver& receiver) {
                                      // Stops as soon as the handler refuses a header or a piece,
                                      // reporting false, as the library's reader does when told to
                                      // stop.
                                      for (const Part& part : parts) {
                                          httplib::MultipartFormData h;
                                          h.name = part.name;
                                          h.filename = part.filename;
                                          if (!header(h)) {
                                              return false;
                                          }
                                          // An empty content sends the header and no piece at all.
                                          for (std::size_t at = 0; at < part.content.size(); at += 5) {
                                              if (!receiver(part.content.data() + at,
                                                            std::min<std::size_t>(5, part.content.size() - at))) {
                                                  return false;
                                              }
                                          }
                                      }
                                      return true;
                                  });
}

// Every request names /api/jobs; the content type is set only when given, so GET requests carry
// none.
httplib::Request request(const std::string& method, const std::string& content_type = "") {
    httplib::Request req;
    req.method = method;
    req.path = "/api/jobs";
    if (!content_type.empty()) {
        req.headers.emplace("Content-Type", content_type);
    }
    return req;
}

// Parsing without exceptions yields a discarded value for a body that is not JSON, which error_of
// treats as no object.
json body_of(const httplib::Response& res) { return json::parse(res.body, nullptr, false); }

std::string error_of(const httplib::Response& res) {
    const json body = body_of(res);
    // Without an "error" field the raw body comes back in angle brackets, so a failed expectation
    // shows what was answered.
    return body.is_object() && body.contains("error") ? body["error"].get<std::string>() : "<" + res.body + ">";
}

// A fresh SQLite store per test under a temporary directory, with the handlers called on it
// directly.
class ApiHandlersTest : public ::testing::Test {
protected:
    // Members are built in declaration order: dir_ before dirs_, which lives under it, and store_,
    // options_ and types_ before context_ and api_, which are given them. Tests change options_
    // after construction and expect the handlers to see the change.
    ApiHandlersTest()
        : dirs_(dir_ / "data"),
          store_(web::open_sqlite_job_store(dirs_.root())),
          context_{*store_, nullptr, dirs_, options_, std::nullopt, types_},
          api_(context_) {
        // An 8 x 8 flat gray PNG, kept as bytes in png_, is the content of every image the tests
        // upload.
        ts::write_image(dir_ / "frame.png", ts::flat_gray(8, 8, 90));
        png_ = ts::read_file(dir_ / "frame.png");
    }

    // A job as the store runs it to its end with `outcome`.
    std::string run_to_end(const std::vector<Part>& parts, const web::JobOutcome& outcome) {
        // Submits, then runs the job to its end as a worker would, returning its id.
        const httplib::Response made = submit(parts);
        EXPECT_EQ(made.status, 201) << made.body;
        const std::string id = body_of(made)["job_id"];
        // claim_next takes the job at the head of the queue with a lease of 1000, so it must be
        // the one just submitted: tests drain jobs they left queued before calling this.
        const auto claimed = store_->claim_next(web::now_ms(), 1000);
        EXPECT_TRUE(claimed && claimed->id == id);
        // The claim's lease is handed back, and complete must accept it for the job to end with
        // outcome.
        EXPECT_TRUE(store_->complete(id, claimed->lease, outcome, web::now_ms()));
        return id;
    }

    // The job route's document; any status but 200 fails the calling test.
    json document(const std::string& id) {
        httplib::Response res;
        api_.job(id, res);
        EXPECT_EQ(res.status, 200) << res.body;
        return body_of(res);
    }

    httplib::Response submit(const std::vector<Part>& parts) {
        httplib::Response res;
        // The boundary in the content type is never parsed here, since the parts reader hands the
        // parts over already split.
        api_.submit(request("POST", "multipart/form-data; boundary=b"), res, parts_reader(parts));
        return res;
    }

    // Nothing of a refused submission stays: no job and no file.
    void expect_nothing_kept() {
        // A refused submission must leave no job listed and nothing under the incoming or jobs
        // directories, not even the uploads read before the refusal.
        EXPECT_EQ(store_->list(web::JobQuery{}).total, 0u);
        EXPECT_TRUE(fs::is_empty(dirs_.incoming_dir()));
        EXPECT_TRUE(fs::is_empty(dirs_.jobs_dir()));
    }

    ts::TempDir dir_;
    web::ServiceOptions options_;
    web::ContentTypes types_;
    web::DataDir dirs_;
    std::unique_ptr<web::JobStore> store_;
    web::ApiContext context_;
    web::ApiHandlers api_;
    std::string png_;
};

TEST_F(ApiHandlersTest, SubmissionsThatCannotBecomeAJobAreRefusedAndLeaveNothing) {
    // Three files at most, so the four-file case below is refused with 413.
    options_.max_files = 3;
    const Part png_a{"files", "a.png", png_};
    const Part png_b{"files", "b.png", png_};
    // Content whose first bytes look like a video (or like nothing in particular) that no
    // frame can be read from: the sample cut after 80 KB (its index comes last), noise.
    const std::string cut_sample = ts::read_file(ts::source_dir() / "examples" / "sample.mp4").substr(0, 80 * 1024);
    // A fixed seed makes the 65536 bytes of noise the same on every run; each byte is the low 8
    // bits of one draw.
    std::mt19937 noise_source(32);
    std::string noise(64 * 1024, '\0');
    for (char& c : noise) {
        c = static_cast<char>(noise_source() & 0xFF);
    }
    // A 16 x 16 video at 30 fps holding a single frame: it decodes, but has too few frames.
    ts::write_video(dir_ / "one.mp4", {ts::ramp_gray(16, 16)}, 30);
    const std::string one_frame = ts::read_file(dir_ / "one.mp4");
    struct Case {
        const char* what;
        // Parts in the order sent. A label part is checked for its whole length first: "k=" plus
        // 300 bytes is 302, over 64 + 1 + 200 = 265, so neither the key's nor the value's rule is
        // reached. The lone byte 0xE9 starts a UTF-8 sequence that never continues.
        std::vector<Part> parts;
        // 400 for each bad request; only too many files gives 413.
        int status;
        // Compared whole, the JSON library's parse message included: in {"step_name": } the '}' is
        // the 15th character, and in "{} {}" the second '{' is the 4th.
        std::string error;
    };
    // Several cases send no files: their refusal wins over that of the missing files. In the
    // folder case b.txt holds PNG bytes and still does not count as an image. A frame interval for
    // a video is refused before its single frame is.
    const std::vector<Case> cases = {
        {"no input kind", {png_a, png_b}, 400, "missing input_kind (one of video, dir_files, dir_folder)"},
        {"unknown input kind",
         {{"input_kind", "", "movie"}, png_a},
         400,
         "unknown input_kind 'movie' (one of video, dir_files, dir_folder)"},
        {"no files", {{"input_kind", "", "video"}}, 400, "no files uploaded (send them as \"files\" parts)"},
        {"two files for a video",
         {{"input_kind", "", "video"}, {"files", "a.mp4", "x"}, {"files", "b.mp4", "x"}},
         400,
         "a video job takes exactly one file, got 2"},
        {"a sequence of one", {{"input_kind", "", "dir_files"}, png_a}, 400, "a sequence needs at least two images, got 1"},
        {"a folder counts images by name",
         {{"input_kind", "", "dir_folder"}, png_a, {"files", "b.txt", png_}},
         400,
         "a folder needs at least two images, got 1"},
        {"configuration not an object",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"config", "", "[1]"}},
         400,
         "config is not a JSON object"},
        {"configuration that is not JSON",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"config", "", "{\"step_name\": }"}},
         400,
         "Config error: config is not valid JSON: [json.exception.parse_error.101] parse error at line 1, "
         "column 15: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal"},
        {"configuration with text after it",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"config", "", "{} {}"}},
         400,
         "Config error: config is not valid JSON: [json.exception.parse_error.101] parse error at line 1, "
         "column 4: syntax error while parsing value - unexpected '{'; expected end of input"},
        {"a step name that is a number",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"config", "", R"({"step_name": 5})"}},
         400,
         "Config error: step_name must be a JSON string"},
        {"a flag that is not a boolean",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"config", "", R"({"is_lock_special": "yes"})"}},
         400,
         "Config error: is_lock_special must be a JSON boolean"},
        {"the check's field without a size, with the check",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"photosensitivity", "", "1"},
          {"config", "", R"({"photosensitivity_field_width": 0})"}},
         400,
         "Config error: photosensitivity_field_width must be above 0"},
        {"photosensitivity neither yes nor no",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"photosensitivity", "", "yes"}},
         400,
         "photosensitivity must be 1 or true to run the check, 0 or false not to; got 'yes'"},
        {"photosensitivity twice",
         {{"input_kind", "", "dir_files"}, {"photosensitivity", "", "1"}, {"photosensitivity", "", "1"}},
         400,
         "photosensitivity is given more than once"},
        {"a rule of the check that it does not know",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"photosensitivity", "", "1"},
          {"photosensitivity_rule", "", "itu"}},
         400,
         "photosensitivity_rule must be wcag (the default) or broadcast; got 'itu'"},
        {"a rule of the check without the check",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"photosensitivity_rule", "", "broadcast"}},
         400,
         "photosensitivity_rule chooses the photosensitivity check's rule; ask for the check too "
         "(photosensitivity=1)"},
        {"a rule of the check twice",
         {{"input_kind", "", "dir_files"}, {"photosensitivity_rule", "", "wcag"}, {"photosensitivity_rule", "", "wcag"}},
         400,
         "photosensitivity_rule is given more than once"},
        {"a configuration's rule the analyzer does not know",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"photosensitivity", "", "1"},
          {"config", "", R"({"photosensitivity_rule": "ofcom"})"}},
         400,
         "Config error: photosensitivity_rule must be \"wcag\" or \"broadcast\""},
        {"a display without white, by the broadcast rule",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"photosensitivity", "", "1"},
          {"photosensitivity_rule", "", "broadcast"}, {"config", "", R"({"photosensitivity_display_white": 0})"}},
         400,
         "Config error: photosensitivity_display_white must be above 0"},
        {"moving_flash neither yes nor no",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"moving_flash", "", "on"}},
         400,
         "moving_flash must be 1 or true to look for flashes in moving content, 0 or false not to; got 'on'"},
        {"a configuration's search for moving flashes that is not a boolean",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"moving_flash", "", "1"},
          {"config", "", R"({"moving_flash": "yes"})"}},
         400,
         "Config error: moving_flash must be a JSON boolean"},
        {"moving_flash twice",
         {{"input_kind", "", "dir_files"}, {"moving_flash", "", "1"}, {"moving_flash", "", "1"}},
         400,
         "moving_flash is given more than once"},
        {"more files than allowed",
         {{"input_kind", "", "dir_files"}, png_a, png_b, png_a, png_b},
         413,
         "too many files: at most 3 in one job"},
        {"a text file sent as a video",
         {{"input_kind", "", "video"}, {"files", "clip.mp4", "just some words\n"}},
         400,
         "cannot analyse 'clip.mp4': its content is text/plain, not a video; nothing was queued"},
        {"noise sent as a video",
         {{"input_kind", "", "video"}, {"files", "x.mp4", noise}},
         400,
         "cannot decode 'x.mp4': the file is damaged or incomplete; nothing was queued"},
        {"the first 80 KB of a recording",
         {{"input_kind", "", "video"}, {"files", "sample.mp4", cut_sample}},
         400,
         "cannot decode 'sample.mp4': the file is damaged or incomplete; nothing was queued"},
        {"a recording of one frame",
         {{"input_kind", "", "video"}, {"files", "one.mp4", one_frame}},
         400,
         "cannot analyse 'one.mp4': it holds a single frame, and at least 2 are needed; nothing was queued"},
        {"an empty image",
         {{"input_kind", "", "dir_files"}, png_a, {"files", "b.png", ""}},
         400,
         "cannot analyse 'b.png': the file is empty; nothing was queued"},
        {"a frame interval for a video",
         {{"input_kind", "", "video"}, {"files", "one.mp4", one_frame}, {"frame_interval_ms", "", "40"}},
         400,
         "frame_interval_ms is for sequences and folders; a video's frames are timed by the video"},
        {"a frame interval of 0",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"frame_interval_ms", "", "0"}},
         400,
         "frame_interval_ms must be a whole number of milliseconds from 1 to 3600000"},
        {"a frame interval that is not a whole number",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"frame_interval_ms", "", "16.7"}},
         400,
         "frame_interval_ms must be a whole number of milliseconds from 1 to 3600000"},
        {"a frame interval over an hour",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"frame_interval_ms", "", "3600001"}},
         400,
         "frame_interval_ms must be a whole number of milliseconds from 1 to 3600000"},
        {"a frame interval twice",
         {{"input_kind", "", "dir_files"}, {"frame_interval_ms", "", "40"}, {"frame_interval_ms", "", "40"}},
         400,
         "frame_interval_ms is given more than once"},
        {"a label without =",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"label", "", "build"}},
         400,
         "label 'build' is not KEY=VALUE"},
        {"a label key with a capital",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"label", "", "Build=1"}},
         400,
         "label key 'Build' must be 1 to 64 characters of a-z, 0-9, '_', '.' and '-'"},
        {"an empty label key",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"label", "", "=1"}},
         400,
         "label key '' must be 1 to 64 characters of a-z, 0-9, '_', '.' and '-'"},
        {"a label key of 65 bytes",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"label", "", std::string(65, 'k') + "=1"}},
         400,
         "label key '" + std::string(65, 'k') + "' must be 1 to 64 characters of a-z, 0-9, '_', '.' and '-'"},
        {"an empty label value",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"label", "", "build="}},
         400,
         "the value of label 'build' must be 1 to 200 bytes, got 0"},
        {"a label value of 201 bytes",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"label", "", "build=" + std::string(201, 'v')}},
         400,
         "the value of label 'build' must be 1 to 200 bytes, got 201"},
        {"a label value that is not UTF-8",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"label", "", "device=caf\xE9"}},
         400,
         "the value of label 'device' is not valid UTF-8 text"},
        {"a label part longer than any label",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"label", "", "k=" + std::string(300, 'v')}},
         400,
         "a label is longer than 265 bytes (KEY=VALUE: a key of at most 64, a value of at most 200)"},
        {"one label key twice",
         {{"input_kind", "", "dir_files"}, png_a, png_b, {"label", "", "build=1"}, {"label", "", "device=a"},
          {"label", "", "build=2"}},
         400,
         "label key 'build' is given more than once"},
    };
    // Each case also checks that nothing stayed, so every case starts from an empty store and
    // empty directories.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const httplib::Response res = submit(c.parts);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(error_of(res), c.error);
        expect_nothing_kept();
    }
}

TEST_F(ApiHandlersTest, ABodyThatIsNotMultipartIsRefusedAndRead) {
    // Set only if the handler reads the plain body through the reader.
    bool drained = false;
    const httplib::ContentReader reader(
        [&drained](const httplib::ContentReceiver& receiver) {
            drained = receiver("{}", 2);
            return true;
        },
        [](const httplib::MultipartContentHeader&, const httplib::ContentReceiver&) { return false; });
    httplib::Response res;
    api_.submit(request("POST", "application/json"), res, reader);
    // 415: the body's type is not multipart.
    EXPECT_EQ(res.status, 415);
    EXPECT_EQ(error_of(res), "expected a multipart/form-data body with input_kind and files");
    EXPECT_TRUE(drained);  // so that the connection stays in step
    expect_nothing_kept();
}

TEST_F(ApiHandlersTest, AnAcceptedSubmissionIsQueuedUnderItsName) {
    // The uploads are sent as f_2 then f_1, and the document keeps that order; "true" asks for the
    // check as "1" does.
    const httplib::Response res = submit({{"input_kind", "", "dir_files"},
                                          {"files", "f_2.png", png_},
                                          {"files", "f_1.png", png_},
                                          {"name", "", "two frames"},
                                          {"photosensitivity", "", "true"}});
    ASSERT_EQ(res.status, 201) << res.body;
    const json job = body_of(res);
    EXPECT_EQ(job["status"], "queued");
    EXPECT_EQ(job["name"], "two frames");
    EXPECT_EQ(job["uploads"], json({"f_2.png", "f_1.png"}));
    const std::optional<web::JobRecord> stored = store_->find(job["job_id"].get<std::string>());
    ASSERT_TRUE(stored);
    // The store keeps the request for the check with the job.
    EXPECT_TRUE(stored->photosensitivity);
    EXPECT_TRUE(fs::is_empty(dirs_.incoming_dir()));  // the store took the uploads over
    // With no labels and no configuration the document shows an empty object and an empty step
    // name, not null.
    EXPECT_EQ(job["labels"], json::object());
    EXPECT_EQ(job["step_name"], "");
}

// What a page announces and shows comes with the documents: a queued job's place, an ended
// job's outcome in one line, its configuration and where to download it.
TEST_F(ApiHandlersTest, DocumentsTellThePlaceTheOutcomeAndTheConfiguration) {
    const std::string config = R"({"step_name": "unlock", "full_frame_flash": true})";
    const std::vector<Part> two_frames = {{"input_kind", "", "dir_files"}, {"files", "a.png", png_}, {"files", "b.png", png_}};
    std::vector<Part> with_config = two_frames;
    with_config.push_back({"config", "", config});

    // Two findings and a failed check, giving "done: 2 findings, photosensitivity fail".
    web::JobOutcome found;
    found.done = true;
    found.result = R"({"findings":[{},{}],"input_type":"list","version":1})";
    found.findings = 2;
    found.photosensitivity_verdict = web::PhotosensitivityVerdict{"fail", 5, 0, std::nullopt, std::nullopt, 1};
    found.photosensitivity_document = "{}";
    web::JobOutcome none;
    none.done = true;
    none.result = R"({"findings":[],"input_type":"list","version":1})";
    none.findings = 0;
    // one differs from none only in its count, so the count alone chooses the singular "1
    // finding".
    web::JobOutcome one = none;
    one.findings = 1;
    web::JobOutcome failed;
    // A failure's outcome line is "failed: " followed by this reason.
    failed.reason = failed.error = "Need at least 2 frames.";
    struct Case {
        const char* what;
        web::JobOutcome outcome;
        std::string text;
    };
    for (const Case& c : std::vector<Case>{{"findings and a failed check", found, "done: 2 findings, photosensitivity fail"},
                                           {"no findings", none, "done: no findings"},
                                           {"one finding", one, "done: 1 finding"},
                                           {"a failure", failed, "failed: Need at least 2 frames."}}) {
        SCOPED_TRACE(c.what);
        // Each outcome runs on its own job submitted just before, so the queue is empty for every
        // claim; an ended job has no place in the queue.
        const json job = document(run_to_end(two_frames, c.outcome));
        EXPECT_EQ(job["outcome"], c.text);
        EXPECT_EQ(job["queue_position"], nullptr);
    }

    // Queued: places from 1, also in list rows; the configuration whole in the document,
    // by its URL in both.
    const std::string first = body_of(submit(with_config))["job_id"];
    // Two jobs stay queued behind the four ended ones: 4 + 2 = 6 rows in the list below.
    const std::string second = body_of(submit(two_frames))["job_id"];
    const json queued = document(first);
    EXPECT_EQ(queued["queue_position"], 1);
    EXPECT_EQ(queued["outcome"], nullptr);
    // The document carries the configuration parsed, while the file route gives it back byte for
    // byte.
    EXPECT_EQ(queued["config"], json::parse(config));
    EXPECT_EQ(queued["config_file"], "/api/jobs/" + first + "/config");
    // A job sent without a configuration has null for both fields.
    EXPECT_EQ(document(second)["config"], nullptr);
    EXPECT_EQ(document(second)["config_file"], nullptr);
    httplib::Response list;
    // A default list request is expected to return all six jobs.
    api_.list(request("GET"), list);
    json rows;
    const json listed = body_of(list);
    // Rows are keyed by job id, so the checks below do not depend on the list's order.
    for (const json& row : listed["jobs"]) {
        rows[row["job_id"].get<std::string>()] = row;
    }
    ASSERT_EQ(rows.size(), 6u);
    // The job queued second stands second, in list rows as in documents.
    EXPECT_EQ(rows[second]["queue_position"], 2);
    EXPECT_EQ(rows[first]["queue_position"], 1);
    EXPECT_EQ(rows[first]["step_name"], "unlock");
    EXPECT_FALSE(rows[first].contains("config"));  // rows stay small

    httplib::Response file;
    api_.config_file(first, file);
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, config);  // as sent
    // The download name is the job's name made into a stem, "a.png + 1 more" becoming
    // "a.png_1_more", then the id's first 8 characters.
    EXPECT_EQ(file.get_header_value("Content-Disposition"),
              "attachment; filename=\"a.png_1_more-" + first.substr(0, 8) + "-config.json\"");
    httplib::Response without;
    api_.config_file(second, without);
    // 404 with its own reason, apart from an unknown job's.
    EXPECT_EQ(without.status, 404);
    EXPECT_EQ(error_of(without), "this job has no configuration");

    // Cancelled in the queue, it never started.
    httplib::Response cancelled;
    api_.cancel(first, cancelled);
    // Cancelling a queued job sets stage and outcome to the same line.
    EXPECT_EQ(body_of(cancelled)["stage"], "cancelled before it started");
    EXPECT_EQ(body_of(cancelled)["outcome"], "cancelled before it started");
}

// The share and the time left come from the frames measured of the total and the time the
// analysis has run; a later stage has measured every frame.
TEST(JobDocument, ProgressHasAShareAndATimeLeft) {
    // One reference time, so each job's start lies exactly running_ms before it.
    const int64_t now = web::now_ms();
    struct Case {
        const char* what;
        web::JobProgress progress;
        int64_t running_ms;
        json share;
        std::optional<int64_t> seconds_left;  // within a second; nothing: null
    };
    // share = done / total: 250 of 1000 is 0.25. After 10 s at that share the whole takes 40 s, so
    // 30 s are left. After 200 ms at 0.01 there is no estimate yet; nothing done with a known
    // total is share 0; a later stage is share 1 with no time left; without a total there is no
    // share.
    const std::vector<Case> cases = {
        {"a quarter after 10 s", {"measuring similarity", 250, 1000}, 10000, 0.25, 30},
        {"total unknown", {"measuring similarity", 250, std::nullopt}, 10000, nullptr, std::nullopt},
        {"too early to tell", {"measuring similarity", 10, 1000}, 200, 0.01, std::nullopt},
        {"nothing measured yet", {"measuring similarity", std::nullopt, 1000}, 5000, 0.0, std::nullopt},
        {"a later stage", {"detecting flashes", 1000, 1000}, 20000, 1.0, std::nullopt},
        {"before any progress", {"", std::nullopt, std::nullopt}, 3000, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        web::JobRecord job;
        // A well-formed id of 32 hexadecimal characters.
        job.id = "0123456789abcdef0123456789abcdef";
        job.status = web::JobStatus::Running;
        job.started_ms = now - c.running_ms;
        job.progress = c.progress;
        const json progress = web::job_document(job, 0)["progress"];
        EXPECT_EQ(progress["share"], c.share);
        if (c.seconds_left) {
            // The time left must be a whole number; the check allows a second of drift, since
            // now_ms moves on between setting the start and building the document.
            ASSERT_TRUE(progress["seconds_left"].is_number_integer()) << progress.dump();
            EXPECT_NEAR(progress["seconds_left"].get<double>(), static_cast<double>(*c.seconds_left), 1.0);
        } else {
            EXPECT_EQ(progress["seconds_left"], nullptr);
        }
    }
}

// Download names cannot read as something else: controls and invisible characters are left
// out, and two jobs of one name download apart.
TEST_F(ApiHandlersTest, DownloadNamesAreHarmlessAndTellJobsApart) {
    // A done job with a result, enough for the result download to exist.
    web::JobOutcome done;
    done.done = true;
    done.result = R"({"findings":[],"input_type":"list","version":1})";
    done.findings = 0;
    struct Case {
        std::string name;
        std::string stem;
    };
    // The stem drops the extension at the end, leaves out the control and invisible characters of
    // the next two names and turns a space into '_'; a name none of whose characters are kept
    // becomes "job".
    const std::vector<Case> cases = {
        {"sample.mp4", "sample"},
        {"sample.mp4", "sample"},  // the same name again: another id
        {"invoice\u202Egnp.exe", "invoicegnp"},
        {"a\u200Bb\u2066c\u2069\uFEFF d", "abc_d"},
        {"\u05E9\u05DC\u05D5\u05DD", "job"},
    };
    std::vector<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Part> parts = {{"input_kind", "", "dir_files"}, {"files", "a.png", png_}, {"files", "b.png", png_},
                                   {"name", "", c.name}};
        const std::string id = run_to_end(parts, done);
        // The document keeps the name as sent; only the download name is cleaned.
        EXPECT_EQ(document(id)["name"], c.name);  // the name itself stays as given
        httplib::Response res;
        api_.result_file(id, res);
        // The download name joins the stem, the id's first 8 characters and the file's kind.
        const std::string expected = c.stem + "-" + id.substr(0, 8) + "-result.json";
        EXPECT_EQ(res.get_header_value("Content-Disposition"), "attachment; filename=\"" + expected + "\"");
        seen.push_back(res.get_header_value("Content-Disposition"));
    }
    // The first two jobs share a name, so only their ids set their downloads apart.
    EXPECT_NE(seen[0], seen[1]);
}

// A sequence's name is plain text: the pages isolate it in their markup. Names made with
// isolate characters before are shown without them.
TEST(JobName, NamesOfSequencesArePlainText) {
    // A sequence's name is its first upload and the count of the rest: three uploads give "+ 2
    // more".
    EXPECT_EQ(web::job_name("dir_files", {"shot_0000.png", "shot_0001.png", "shot_0002.png"}),
              "shot_0000.png + 2 more");
    struct Case {
        std::string stored;
        std::string shown;
    };
    // Isolate marks are removed only from a name of the stored form, the first upload wrapped in
    // them followed by " + N more"; a user's name with an unpaired mark is shown as stored.
    const std::vector<Case> cases = {
        {"\u2068shot_0000.png\u2069 + 19 more", "shot_0000.png + 19 more"},
        {"\u2068\u05D0.png\u2069 + 1 more", "\u05D0.png + 1 more"},
        {"\u2068given by a user", "\u2068given by a user"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web::plain_job_name(c.stored), c.shown);
    }
}

// The check's rule (chosen, or the configuration's, else WCAG) and the search for flashes in
// moving content are kept with the job, shown in its document with the band of a broadcast
// verdict, and kept by a run again.
TEST_F(ApiHandlersTest, TheChecksRuleAndMovingFlashesAreKeptShownAndRunAgain) {
    const std::vector<Part> two_frames = {{"input_kind", "", "dir_files"}, {"files", "a.png", png_}, {"files", "b.png", png_}};
    // Appends the extra parts to two images, the fewest a sequence takes.
    const auto with = [&](std::vector<Part> extra) {
        std::vector<Part> parts = two_frames;
        parts.insert(parts.end(), extra.begin(), extra.end());
        return parts;
    };
    struct Case {
        const char* what;
        std::vector<Part> parts;
        json rule;  // null: no check
        bool moving;
    };
    // The form's rule wins over the configuration's, and an empty choice counts as none; the
    // search for moving flashes comes from the form field or the configuration.
    const std::vector<Case> cases = {
        {"the check by default", with({{"photosensitivity", "", "1"}}), "wcag", false},
        {"an empty choice is the default", with({{"photosensitivity", "", "1"}, {"photosensitivity_rule", "", ""}}),
         "wcag", false},
        {"broadcast chosen", with({{"photosensitivity", "", "1"}, {"photosensitivity_rule", "", "broadcast"}}),
         "broadcast", false},
        {"the configuration's rule",
         with({{"photosensitivity", "", "1"}, {"config", "", R"({"photosensitivity_rule": "broadcast"})"}}),
         "broadcast", false},
        {"the choice over the configuration's",
         with({{"photosensitivity", "", "1"}, {"photosensitivity_rule", "", "wcag"},
               {"config", "", R"({"photosensitivity_rule": "broadcast"})"}}),
         "wcag", false},
        {"moving content, no check", with({{"moving_flash", "", "true"}}), nullptr, true},
        {"moving content said no", with({{"moving_flash", "", "0"}}), nullptr, false},
        {"moving content by the configuration", with({{"config", "", R"({"moving_flash": true})"}}), nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const httplib::Response made = submit(c.parts);
        ASSERT_EQ(made.status, 201) << made.body;
        const json job = body_of(made);
        EXPECT_EQ(job["moving_flash"], c.moving);
        if (c.rule.is_null()) {
            EXPECT_EQ(job["photosensitivity"], nullptr);
        } else {
            EXPECT_EQ(job["photosensitivity"]["rule"], c.rule);
            // The limit shown is 6 by the broadcast rule and 3 by WCAG.
            EXPECT_EQ(job["photosensitivity"]["limit"], c.rule == "broadcast" ? 6 : 3);
            // A queued job has no verdict or windows yet, only its rule and limit.
            EXPECT_EQ(job["photosensitivity"]["verdict"], nullptr);
            EXPECT_EQ(job["photosensitivity"]["windows"], nullptr);
        }
        const std::optional<web::JobRecord> stored = store_->find(job["job_id"].get<std::string>());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->moving_flash, c.moving);
        // Without the check the store still holds the default rule, wcag.
        EXPECT_EQ(stored->photosensitivity_rule, c.rule.is_null() ? "wcag" : c.rule.get<std::string>());
    }
    // Queued above: they run first.
    web::JobOutcome plain;
    plain.done = true;
    plain.result = R"({"findings":[],"input_type":"list","version":1})";
    plain.findings = 0;
    // The eight jobs queued above are claimed first, so run_to_end below claims its own job.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto claimed = store_->claim_next(web::now_ms(), 1000);
        ASSERT_TRUE(claimed && store_->complete(claimed->id, claimed->lease, plain, web::now_ms()));
    }

    // A broadcast verdict's band, its counts and its windows, in the document and the outcome.
    web::JobOutcome warned = plain;
    // pass_with_warning with general 5 and red 0 per second, and 2 warning, 0 extended and 0
    // failing windows, the counts the document shows under windows.
    warned.photosensitivity_verdict = web::PhotosensitivityVerdict{"pass_with_warning", 5, 0, 2, 0, 0};
    warned.photosensitivity_document = "{}";
    const std::string id = run_to_end(with({{"photosensitivity", "", "1"}, {"photosensitivity_rule", "", "broadcast"},
                                            {"moving_flash", "", "1"}}),
                                      warned);
    const json done = document(id);
    // The verdict's underscores become spaces in the outcome line.
    EXPECT_EQ(done["outcome"], "done: no findings, photosensitivity pass with warning");
    EXPECT_EQ(done["photosensitivity"], json({{"rule", "broadcast"},
                                              {"limit", 6},
                                              {"verdict", "pass_with_warning"},
                                              {"general_max_per_second", 5},
                                              {"red_max_per_second", 0},
                                              {"windows", {{"warning", 2}, {"extended", 0}, {"failing", 0}}},
                                              {"file", "/api/jobs/" + id + "/photosensitivity"}}));
    httplib::Response again;
    // Running again copies the rule and the search for moving flashes into the new job.
    api_.rerun(id, again);
    ASSERT_EQ(again.status, 201) << again.body;
    EXPECT_EQ(body_of(again)["photosensitivity"]["rule"], "broadcast");
    EXPECT_EQ(body_of(again)["moving_flash"], true);
}

// Screenshots named by their numbers are timed by them as milliseconds unless a frame
// interval is given: the document says which, and a run again keeps the interval.
TEST_F(ApiHandlersTest, ASequencesFrameTimesComeFromTheIntervalOrTheNamesAsTheDocumentSays) {
    // notes.txt carries PNG bytes but is left out of the note below, which lists only images.
    const std::vector<Part> shots = {{"input_kind", "", "dir_files"}, {"files", "shot_0008.png", png_},
                                     {"files", "shot_0009.png", png_}, {"files", "notes.txt", png_}};
    const json by_names = body_of(submit(shots));
    // No interval given, so the note names each image's time from its number: shot_0008.png at 8
    // ms.
    EXPECT_EQ(by_names["frame_interval_ms"], nullptr);
    EXPECT_EQ(by_names["frame_times_note"],
              "frame times are read from the file names as milliseconds (shot_0008.png at 8 ms, shot_0009.png at 9 ms); "
              "give a frame interval when the numbers in them are not times");

    // A folder's frames in the analyzer's order; a form's field left empty is no interval.
    const json folder = body_of(submit({{"input_kind", "", "dir_folder"}, {"files", "b/f_10.png", png_},
                                        {"files", "b/f_2.png", png_}, {"frame_interval_ms", "", ""}}));
    // The folder's note follows the analyzer's order, f_2 before f_10, not the order sent.
    EXPECT_EQ(folder["frame_times_note"],
              "frame times are read from the file names as milliseconds (f_2.png at 2 ms, f_10.png at 10 ms); "
              "give a frame interval when the numbers in them are not times");

    // The same uploads with an interval of 40 ms, which replaces the times in the names.
    std::vector<Part> timed = shots;
    timed.push_back({"frame_interval_ms", "", "40"});
    web::JobOutcome done;
    done.done = true;
    done.result = R"({"findings":[],"input_type":"list","version":1})";
    done.findings = 0;
    // Both queued before: they run first.
    for (int i = 0; i < 2; ++i) {
        // The two jobs queued above are claimed first, so run_to_end claims its own.
        const auto claimed = store_->claim_next(web::now_ms(), 1000);
        ASSERT_TRUE(claimed && store_->complete(claimed->id, claimed->lease, done, web::now_ms()));
    }
    const std::string id = run_to_end(timed, done);
    EXPECT_EQ(document(id)["frame_interval_ms"], 40);
    // With an interval there is no note.
    EXPECT_EQ(document(id)["frame_times_note"], nullptr);
    httplib::Response again;
    api_.rerun(id, again);
    ASSERT_EQ(again.status, 201) << again.body;
    EXPECT_EQ(body_of(again)["frame_interval_ms"], 40);
    // The new job's stored record holds the interval too, not only its document.
    EXPECT_EQ(store_->find(body_of(again)["job_id"])->frame_interval_ms, 40);
}

TEST_F(ApiHandlersTest, LabelsAndTheStepNameAreKeptAndFilterTheList) {
    // A label splits at its first '=', so the build value keeps its spaces and its second '='; a
    // value may hold UTF-8 beyond ASCII.
    const httplib::Response res = submit({{"input_kind", "", "dir_files"},
                                          {"files", "f_1.png", png_},
                                          {"files", "f_2.png", png_},
                                          {"label", "", "build=2024.05 = rc1"},
                                          {"label", "", "device=Pixel 7 \xC3\xA9"},
                                          {"config", "", R"({"step_name": "unlock"})"}});
    ASSERT_EQ(res.status, 201) << res.body;
    const json job = body_of(res);
    EXPECT_EQ(job["labels"], json({{"build", "2024.05 = rc1"}, {"device", "Pixel 7 \xC3\xA9"}}));
    EXPECT_EQ(job["step_name"], "unlock");
    ASSERT_EQ(submit({{"input_kind", "", "dir_files"}, {"files", "g_1.png", png_}, {"files", "g_2.png", png_},
                      {"label", "", "build=other"}})
                  .status,
              201);
    struct Case {
        httplib::Params params;
        std::size_t total;
    };
    // Label filters combine: each given label must match, so a wrong device leaves none; a step
    // name and a label must both match; an empty step name filters nothing.
    const std::vector<Case> cases = {
        {{}, 2},
        {{{"label", "build=2024.05 = rc1"}}, 1},
        {{{"label", "build=2024.05 = rc1"}, {"label", "device=Pixel 7 \xC3\xA9"}}, 1},
        {{{"label", "build=2024.05 = rc1"}, {"label", "device=other"}}, 0},
        {{{"step_name", "unlock"}}, 1},
        {{{"step_name", ""}}, 2},  // empty: no filter, as with the other filters
        {{{"label", "build=other"}, {"step_name", "unlock"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(json(c.params).dump());
        httplib::Request req = request("GET");
        req.params = c.params;
        httplib::Response list;
        api_.list(req, list);
        // A valid filter always answers 200, even when it matches no job.
        ASSERT_EQ(list.status, 200) << list.body;
        EXPECT_EQ(body_of(list)["total"], c.total);
    }
}

// Ids come from the path as sent: a well-formed unknown one and ones that could never name
// a job get the same answer from every route that takes one.
TEST_F(ApiHandlersTest, UnknownAndMalformedJobIdsAreNoSuchJob) {
    using Handler = void (web::ApiHandlers::*)(const std::string&, httplib::Response&);
    // Every route that takes an id, called through a member pointer.
    const std::vector<std::pair<const char*, Handler>> handlers = {
        {"job", &web::ApiHandlers::job},
        {"cancel", &web::ApiHandlers::cancel},
        {"rerun", &web::ApiHandlers::rerun},
        {"remove", &web::ApiHandlers::remove},
        {"report", &web::ApiHandlers::report},
        {"result", &web::ApiHandlers::result_file},
        {"photosensitivity", &web::ApiHandlers::photosensitivity_file},
    };
    // A well-formed unknown id, the same in upper case, a path, an empty id, a quoted SQL fragment
    // and an id with a NUL inside; the length 5 keeps the NUL and the bytes after it in the
    // string.
    const std::vector<std::string> ids = {"0123456789abcdef0123456789abcdef", "0123456789ABCDEF0123456789ABCDEF",
                                          "../../jobs.sqlite", "", "' OR 1=1 --", std::string("ab\0cd", 5)};
    for (const auto& [what, handler] : handlers) {
        for (const std::string& id : ids) {
            SCOPED_TRACE(std::string(what) + " " + id);
            httplib::Response res;
            (api_.*handler)(id, res);
            // Each id, well-formed or not, gets the same 404 and reason.
            EXPECT_EQ(res.status, 404);
            EXPECT_EQ(error_of(res), "no such job");
        }
    }
    httplib::Response page;
    // The page route answers 404 with a page whose Content-Security-Policy allows nothing by
    // default.
    api_.job_page("0123456789abcdef0123456789abcdef", page);
    EXPECT_EQ(page.status, 404);
    EXPECT_NE(page.get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
}

TEST_F(ApiHandlersTest, ListParametersOutOfRangeAreRefused) {
    struct Case {
        httplib::Params params;
        std::string error;
    };
    // limit takes whole numbers from 1 to 200, so "1e2" is refused though it reads as 100. Status
    // names are lower-case, so "Done" is unknown. Label filters give the submission's errors with
    // a hint on the filter's form appended.
    const std::vector<Case> cases = {
        {{{"limit", "0"}}, "limit must be a number from 1 to 200"},
        {{{"limit", "201"}}, "limit must be a number from 1 to 200"},
        {{{"limit", "1e2"}}, "limit must be a number from 1 to 200"},
        {{{"offset", "-1"}}, "offset must be a whole number from 0 on"},
        {{{"offset", "9999999999999"}}, "offset must be a whole number from 0 on"},
        {{{"status", "Done"}}, "unknown status 'Done': use one of queued, running, done, failed, cancelled, or all"},
        {{{"status", "bogus"}}, "unknown status 'bogus': use one of queued, running, done, failed, cancelled, or all"},
        {{{"name", std::string(201, 'x')}}, "name filter longer than 200 bytes"},
        {{{"label", "build"}}, "label 'build' is not KEY=VALUE (filter by label=KEY=VALUE)"},
        {{{"label", "build=1"}, {"label", "Device=a"}},
         "label key 'Device' must be 1 to 64 characters of a-z, 0-9, '_', '.' and '-' (filter by label=KEY=VALUE)"},
        {{{"label", "build="}}, "the value of label 'build' must be 1 to 200 bytes, got 0 (filter by label=KEY=VALUE)"},
        {{{"step_name", std::string(201, 's')}}, "step_name filter must be valid UTF-8 of at most 200 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        httplib::Request req = request("GET");
        req.params = c.params;
        httplib::Response res;
        api_.list(req, res);
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(error_of(res), c.error);
    }
}

TEST_F(ApiHandlersTest, OverviewRequestsOutOfRangeAreRefused) {
    struct Case {
        httplib::Params params;
        std::string error;
    };
    // range must be one of four names, so an empty one is refused too; group takes step_name or
    // label: with a valid key, while split takes only a label key.
    const std::vector<Case> cases = {
        {{{"range", "1y"}}, "range must be one of 24h, 7d, 30d, all"},
        {{{"range", ""}}, "range must be one of 24h, 7d, 30d, all"},
        {{{"group", "build"}}, "group must be step_name or label:KEY (a label key: 1 to 64 of a-z, 0-9, '_', '.', '-')"},
        {{{"group", "label:"}}, "group must be step_name or label:KEY (a label key: 1 to 64 of a-z, 0-9, '_', '.', '-')"},
        {{{"group", "label:Build"}}, "group must be step_name or label:KEY (a label key: 1 to 64 of a-z, 0-9, '_', '.', '-')"},
        {{{"split", "step_name"}}, "split must be label:KEY (a label key: 1 to 64 of a-z, 0-9, '_', '.', '-')"},
        {{{"split", "label:a b"}}, "split must be label:KEY (a label key: 1 to 64 of a-z, 0-9, '_', '.', '-')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        httplib::Request req = request("GET");
        req.params = c.params;
        httplib::Response res;
        api_.overview(req, res);
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(error_of(res), c.error);
    }
}

// The document's chart runs over the range's days to today, each group's counts on the
// same days; "all" starts at the first day with findings.
TEST_F(ApiHandlersTest, TheOverviewChartsEachGroupOnTheDaysOfItsRange) {
    // A day in milliseconds: 24 * 3600 * 1000.
    constexpr int64_t day = 86400000;
    const int64_t now = web::now_ms();
    struct Made {
        const char* id;
        int64_t age_ms;
        const char* build;
    };
    // Three finished jobs with one finding each: "recent" made 3 days ago and "old" 40 days ago
    // under build 41, "other" a second ago under build 42; all share the step name unlock.
    for (const Made& m : std::vector<Made>{{"recent", 3 * day, "41"}, {"old", 40 * day, "41"}, {"other", 1000, "42"}}) {
        web::JobRecord job;
        job.id = m.id;
        job.name = std::string("job ") + m.id;
        job.input_kind = "video";
        job.uploads = {"v.mp4"};
        job.created_ms = now - m.age_ms;
        job.labels = {{"build", m.build}};
        job.config = R"({"step_name": "unlock"})";
        // Each add is handed a freshly written upload.
        ts::write_file(dir_ / "v.mp4", "v");
        store_->add(job, {dir_ / "v.mp4"});
        // The store is empty before each add, so the claim takes the job just added.
        const auto claimed = store_->claim_next(now, 1000);
        web::JobOutcome outcome;
        outcome.done = true;
        outcome.result = R"({"findings":[{"flash_type":"stable_video"}],"input_type":"video","version":1})";
        outcome.findings = 1;
        ASSERT_TRUE(store_->complete(claimed->id, claimed->lease, outcome, now));
    }
    const auto overview = [this](const httplib::Params& params) {
        httplib::Request req = request("GET");
        req.params = params;
        httplib::Response res;
        api_.overview(req, res);
        EXPECT_EQ(res.status, 200) << res.body;
        return body_of(res);
    };
    // The 7d range spans 8 days, today and the 7 before it, the last entry being today.
    const json week = overview({{"range", "7d"}});
    ASSERT_EQ(week["days"].size(), 8u);
    // The first 10 characters of the UTC time text are the day.
    const std::string today = web::utc_time_text(now).substr(0, 10);
    EXPECT_EQ(week["days"].back(), today);
    // All jobs share the step name unlock, so the default grouping gives one group.
    ASSERT_EQ(week["groups"].size(), 1u);
    const json& unlock = week["groups"][0];
    EXPECT_EQ(unlock["group"], "unlock");
    EXPECT_EQ(unlock["split"], nullptr);
    // "old" lies outside 7 days, leaving "recent" and "other": 2 jobs.
    EXPECT_EQ(unlock["jobs"], 2);
    EXPECT_EQ(unlock["with_findings_share"], 1.0);
    // Both jobs in the group had findings, a share of 1.0, and one stable_video finding each: 2 by
    // type.
    EXPECT_EQ(unlock["findings_by_type"], json({{"stable_video", 2}}));
    // Days are counted by when a job was made, not when it ended: "recent" lands at index 4, 3
    // days before today at index 7, where "other" lands.
    EXPECT_EQ(unlock["with_findings_by_day"], json({0, 0, 0, 0, 1, 0, 0, 1}));
    // The earliest job with findings in range is "recent", its page under /jobs/ by id; the latest
    // is "other".
    EXPECT_EQ(unlock["first_with_findings"]["job_id"], "recent");
    EXPECT_EQ(unlock["first_with_findings"]["page"], "/jobs/recent");
    EXPECT_EQ(unlock["latest_with_findings"]["name"], "job other");

    const json all = overview({{"range", "all"}, {"group", "label:build"}, {"split", "label:build"}});
    // "all" starts at the first day with findings, 40 days ago for "old", so 40 + 1 = 41 days up
    // to today.
    EXPECT_EQ(all["days"].size(), 41u);
    EXPECT_EQ(all["split"], "label:build");
    ASSERT_EQ(all["groups"].size(), 2u);
    // Build 41 comes first, and split by the same label its split value is 41 too.
    EXPECT_EQ(all["groups"][0]["group"], "41");
    EXPECT_EQ(all["groups"][0]["split"], "41");
    // Its first day counts "old", which began the range.
    EXPECT_EQ(all["groups"][0]["with_findings_by_day"][0], 1);
    EXPECT_EQ(all["groups"][0]["first_with_findings"]["job_id"], "old");
    // Only "other", made a second ago, falls within 24 h.
    EXPECT_EQ(overview({{"range", "24h"}})["groups"][0]["jobs"], 1);
}

// What the store refuses reaches the sender through the exception handler: a conflict with
// its reason, a failing store as unavailable without its text.
TEST_F(ApiHandlersTest, StoreConflictsAndFailuresBecomeAnswers) {
    const httplib::Response made =
        submit({{"input_kind", "", "dir_files"}, {"files", "a.png", png_}, {"files", "b.png", png_}});
    ASSERT_EQ(made.status, 201) << made.body;
    const std::string id = body_of(made)["job_id"];
    const httplib::Request req = request("POST");
    httplib::Response early;
    // rerun throws for a job that has not ended; the catch turns the exception into an answer as
    // the service's exception handler does.
    try {
        api_.rerun(id, early);
        ADD_FAILURE() << "running a queued job again must be a conflict";
    } catch (...) {
        web::answer_exception(req, early, std::current_exception());
    }
    // 409 with the store's reason.
    EXPECT_EQ(early.status, 409);
    EXPECT_EQ(error_of(early), "the job has not ended yet; run it again once it has");

    httplib::Response cancelled;
    // Cancelling ends the job, and an ended job can run again.
    api_.cancel(id, cancelled);
    ASSERT_EQ(cancelled.status, 200);
    EXPECT_EQ(body_of(cancelled)["status"], "cancelled");
    httplib::Response again;
    api_.rerun(id, again);
    ASSERT_EQ(again.status, 201) << again.body;
    // The new job names the one it ran again.
    EXPECT_EQ(body_of(again)["rerun_of"], id);

    httplib::Response failed;
    // A store failure answers 503 with a fixed text; the exception's own text, paths included, is
    // not passed on.
    web::answer_exception(req, failed, std::make_exception_ptr(web::StoreError("disk I/O error at /secret")));
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(error_of(failed), "the job database is unavailable; try again later");
    httplib::Response broken;
    // Any other exception is a 500 with "internal error" alone.
    web::answer_exception(req, broken, std::make_exception_ptr(std::runtime_error("bad_alloc in /secret")));
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(error_of(broken), "internal error");
}

TEST(Refusals, RequestsFromAnotherSitesPageMayNotChangeJobs) {
    struct Case {
        const char* method;
        const char* site;  // Sec-Fetch-Site, "" for none
        bool refused;
    };
    // Only POST and DELETE from another site's page are refused, cross-site or same-site;
    // same-origin, none and a missing header pass, and GET and HEAD pass from anywhere.
    const Case cases[] = {
        {"POST", "cross-site", true}, {"DELETE", "same-site", true}, {"POST", "same-origin", false},
        {"POST", "none", false},      {"POST", "", false},           {"GET", "cross-site", false},
        {"HEAD", "cross-site", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.site);
        httplib::Request req = request(c.method);
        if (*c.site != '\0') {
            req.headers.emplace("Sec-Fetch-Site", c.site);
        }
        httplib::Response res;
        // True means refused, with the answer already written.
        EXPECT_EQ(web::refuse_from_another_site(req, res), c.refused);
        if (c.refused) {
            EXPECT_EQ(res.status, 403);
            EXPECT_EQ(error_of(res), "requests from another site's page may not change jobs");
        } else {
            // An allowed request leaves the response untouched.
            EXPECT_TRUE(res.body.empty());
        }
    }
}

TEST(Refusals, APostWithoutABodyLengthIsRefusedWithTheReason) {
    struct Case {
        const char* what;
        const char* method;
        const char* path;
        httplib::Headers headers;
        bool refused;
    };
    // A POST needs Content-Length or chunked encoding, even a cancel without a body, which sends
    // 0; DELETE and GET are not checked.
    const std::vector<Case> cases = {
        {"neither length nor chunks", "POST", "/api/jobs", {}, true},
        {"a length", "POST", "/api/jobs", {{"Content-Length", "10"}}, false},
        {"chunks", "POST", "/api/jobs", {{"Transfer-Encoding", "chunked"}}, false},
        {"a cancel without a length", "POST", "/api/jobs/0123456789abcdef0123456789abcdef/cancel", {}, true},
        {"a cancel with none", "POST", "/api/jobs/0123456789abcdef0123456789abcdef/cancel",
         {{"Content-Length", "0"}}, false},
        {"a delete has no body", "DELETE", "/api/jobs/0123456789abcdef0123456789abcdef", {}, false},
        {"a list", "GET", "/api/jobs", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Request req = request(c.method);
        req.path = c.path;
        // Replaces all headers, so a case without any sends none.
        req.headers = c.headers;
        httplib::Response res;
        EXPECT_EQ(web::refuse_body_without_length(req, res), c.refused);
        if (c.refused) {
            EXPECT_EQ(res.status, 411);
            EXPECT_EQ(error_of(res),
                      "a POST needs a Content-Length header (0 without a body) or chunked transfer encoding");
        }
    }
}

TEST(Refusals, ErrorAnswersWithoutABodyGetTheStatusReason) {
    struct Case {
        int status;
        const char* reason;
    };
    // Codes with a known reason get it; others get generic ones, 418 "request refused" and 502
    // "internal error".
    const Case cases[] = {{400, "bad request"}, {404, "not found"}, {405, "method not allowed"},
                          {414, "request line too long"}, {418, "request refused"}, {502, "internal error"}};
    for (const Case& c : cases) {
        httplib::Response res;
        res.status = c.status;
        // Fills in a JSON error body for an answer whose body is empty, keeping the status.
        web::finish_error_answer(request("GET"), res);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(error_of(res), c.reason);
    }
    httplib::Response given;
    given.status = 404;
    // A body set by a handler is left as it is.
    given.set_content(R"({"error":"no such job"})", "application/json");
    web::finish_error_answer(request("GET"), given);
    EXPECT_EQ(error_of(given), "no such job");  // a handler's own reason stays
}

TEST_F(ApiHandlersTest, TheListPageOffersTheVideosTheAnalyzerTakes) {
    httplib::Response res;
    api_.list_page(res);
    // The accept list for file inputs names video types and the extensions the analyzer reads.
    EXPECT_NE(res.body.find("\"video/*,.mp4,.webm,.mov,.mkv,.avi,.m4v\""), std::string::npos);
    // The page's placeholder must be replaced, not sent as it is.
    EXPECT_EQ(res.body.find("@VIDEO_ACCEPT@"), std::string::npos);
}

}  // namespace
