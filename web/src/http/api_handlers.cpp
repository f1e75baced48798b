/*
 * Serves the HTTP API and the HTML pages of the service over one JobStore, reached through c_
 * together with the options, directories, optional worker pool and default configuration. A
 * submission flows from the multipart reader into an UploadReceiver that writes files below a
 * per-job incoming directory, then through check_submission and unreadable_upload, and only then
 * into the store, after which a local pool is woken. Reads go through lookup, which rejects
 * malformed ids before the store is asked, and answer JSON documents, downloads named by
 * download_name, or a report streamed in chunks. Each page answer carries its own nonce, which its
 * Content-Security-Policy admits.
 */
#include "http/api_handlers.hpp"

#include <algorithm>
#include <system_error>

#include <nlohmann/json.hpp>

#include "common/display_text.hpp"
#include "common/service_log.hpp"
#include "common/wall_clock.hpp"
#include "frame_names/file_kind.hpp"
#include "http/config_check.hpp"
#include "http/job_document.hpp"
#include "http/job_labels.hpp"
#include "http/overview_document.hpp"
#include "http/json_answer.hpp"
#include "http/job_name.hpp"
#include "http/upload_check.hpp"
#include "http/upload_receiver.hpp"
#include "pages/job_page.hpp"
#include "pages/list_page.hpp"
#include "pages/overview_page.hpp"
#include "store/job_id.hpp"
#include "store/job_row.hpp"
#include "store/overview_sql.hpp"

#ifndef GLIMMERSCAN_VERSION
// A build that defines no version still compiles; health and the pages then show this text.
#define GLIMMERSCAN_VERSION "unknown"
#endif

namespace web {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Page size of a job list when the request gives no limit; a limit outside 1 to max_list_limit is
// refused with 400 rather than clamped.
constexpr std::size_t default_list_limit = 50;
constexpr std::size_t max_list_limit = 200;
// Longest name or step_name filter in bytes, checked on the raw text before it is made valid
// UTF-8.
constexpr std::size_t max_filter_bytes = 200;
// Most label= parameters one list request may carry.
constexpr std::size_t max_label_filters = 10;
// Largest piece of a report read from the store per content-provider call, 64 KiB, however much
// the library asks for.
constexpr std::size_t report_chunk = 64 * 1024;

// Place in the queue for a job document: only a queued job asks the store; every other status gets
// 0.
std::size_t ahead_of(JobStore& store, const JobRecord& job) {
    return job.status == JobStatus::Queued ? store.queued_ahead(job.id) : 0;
}

// Whether a "photosensitivity" part asks for the check: "1" or "true" does, "0" or "false"
// does not (as no such part); nothing for any other text.
std::optional<bool> asks_for_check(const std::string& text) {
    // Matching is exact and case-sensitive: "True" or " 1" yields nothing, which check_submission
    // refuses.
    if (text == "1" || text == "true") {
        return true;
    }
    if (text == "0" || text == "false") {
        return false;
    }
    return std::nullopt;
}

// A decimal whole number and nothing else.
std::optional<std::size_t> whole_number(const std::string& text) {
    // Empty text, a sign, spaces or more than 12 digits give nothing; the digit cap keeps stoull
    // within its range, so it does not throw. Example: "0050" gives 50, "5e3" nothing.
    if (text.empty() || text.size() > 12 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::stoull(text));
}

// Refusal of a submission whose parts all arrived, or nothing when it can become a job.
std::optional<Refusal> check_submission(const Submission& s, const std::optional<std::string>& default_config) {
    // Checks run in a fixed order and only the first failing one is reported, each as a 400.
    if (!s.input_kind) {
        return Refusal{400, "missing input_kind (one of video, dir_files, dir_folder)"};
    }
    const std::string& kind = *s.input_kind;
    if (kind != "video" && kind != "dir_files" && kind != "dir_folder") {
        return Refusal{400, "unknown input_kind '" + kind + "' (one of video, dir_files, dir_folder)"};
    }
    // n counts the file parts; the kind fixes how many are allowed: video exactly one, dir_files
    // at least two.
    const std::size_t n = s.names.size();
    if (n == 0) {
        return Refusal{400, "no files uploaded (send them as \"files\" parts)"};
    }
    if (kind == "video" && n != 1) {
        return Refusal{400, "a video job takes exactly one file, got " + std::to_string(n)};
    }
    if (kind == "dir_files" && n < 2) {
        return Refusal{400, "a sequence needs at least two images, got " + std::to_string(n)};
    }
    if (kind == "dir_folder") {
        // For a folder only the names frame_names takes as frame images count: three files with
        // one image among them are refused with "got 1".
        const auto images = std::count_if(s.names.begin(), s.names.end(), frame_names::is_frame_image);
        if (images < 2) {
            return Refusal{400, "a folder needs at least two images, got " + std::to_string(images)};
        }
    }
    // A photosensitivity part that holds none of asks_for_check's four words is refused; no part
    // at all means no check.
    if (s.photosensitivity && !asks_for_check(*s.photosensitivity)) {
        return Refusal{400, "photosensitivity must be 1 or true to run the check, 0 or false not to; got '" +
                                *s.photosensitivity + "'"};
    }
    // check is true only for "1" or "true"; "0" and "false" pass validation but leave it false.
    const bool check = s.photosensitivity && asks_for_check(*s.photosensitivity).value_or(false);
    if (s.photosensitivity_rule) {
        if (!is_photosensitivity_rule(*s.photosensitivity_rule)) {
            return Refusal{400, photosensitivity_rule_refusal() + "; got '" + *s.photosensitivity_rule + "'"};
        }
        // A rule without the check would be dropped silently, and the sender meant a check.
        if (!check) {
            // A rule is accepted only together with the check, so the combination always reaches
            // config_problem below.
            return Refusal{400, "photosensitivity_rule chooses the photosensitivity check's rule; ask for the "
                                "check too (photosensitivity=1)"};
        }
    }
    // moving_flash is validated with the same four words; submit reads its value again when
    // building the job.
    if (s.moving_flash && !asks_for_check(*s.moving_flash)) {
        return Refusal{400, moving_flash_refusal() + "; got '" + *s.moving_flash + "'"};
    }
    // The service's own configuration was checked at start, but not for the check's field.
    if (const std::optional<std::string>& config = s.config ? s.config : default_config) {
        // config_problem is given whether the check was asked and the rule chosen, so a
        // configuration that conflicts with them is refused before any job exists.
        if (const std::optional<std::string> problem = config_problem(*config, check, s.photosensitivity_rule)) {
            return Refusal{400, *problem};
        }
    }
    // Labels are parsed here only for a problem; submit parses them again and keeps the result.
    if (const LabelsParse labels = parse_labels(s.labels); labels.problem) {
        return Refusal{400, *labels.problem};
    }
    if (s.frame_interval_ms) {
        if (kind == "video") {
            return Refusal{400, "frame_interval_ms is for sequences and folders; a video's frames are timed by "
                                "the video"};
        }
        // The accepted range is 1 to max_frame_interval_ms inclusive; submit later dereferences
        // whole_number on this same text, relying on this check having passed.
        const std::optional<std::size_t> ms = whole_number(*s.frame_interval_ms);
        if (!ms || *ms < 1 || *ms > static_cast<std::size_t>(max_frame_interval_ms)) {
            return Refusal{400, "frame_interval_ms must be a whole number of milliseconds from 1 to " +
                                    std::to_string(max_frame_interval_ms)};
        }
    }
    return std::nullopt;
}

// Reads and drops a body the answer refuses, so the connection stays in step. The library
// takes a multipart body only through its multipart reader.
void drain(const httplib::Request& req, const httplib::ContentReader& reader) {
    // Every callback returns true, so the reader consumes the whole body and discards it.
    const auto ignore = [](const char*, std::size_t) { return true; };
    if (req.is_multipart_form_data()) {
        reader([](const httplib::MultipartFormData&) { return true; }, ignore);
    } else {
        reader(ignore);
    }
}


// Characters that show nothing or change the direction of what follows: in a file name
// they would make it read as something else ("\u202Egnp.exe" shows "exe.png").
bool invisible(char32_t c) {
    // The listed code points and ranges count as invisible; download_name drops them rather than
    // turning them into '_'.
    return c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
           c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
           c == 0xFFA0 || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE0FFF) ||
           (c >= 0x1D173 && c <= 0x1D17A);
}

// The code points of valid UTF-8 text.
std::vector<char32_t> code_points(const std::string& text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Length comes from the lead byte alone: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, else four; each continuation byte then adds its low six bits.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // The bound on i + k stops at the end of the text; the input is expected to be valid
        // UTF-8, which download_name ensures with valid_utf8.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        points.push_back(c);
        i += length;
    }
    return points;
}

// A file name for a document of the job: the job's name with only harmless characters, so
// that it can stand in a header as it is (invisible ones left out, others '_'), the start
// of its id, so that two jobs of one name download apart, and what the document is
// ("result"): "sample-3f1c0a9e-result.json".
std::string download_name(const JobRecord& job, const std::string& what) {
    std::string stem;
    // The name is first reduced by plain_job_name and made valid UTF-8, so code_points gets valid
    // input.
    for (const char32_t c : code_points(valid_utf8(plain_job_name(job.name)))) {
        if (invisible(c)) {
            continue;
        }
        // Only ASCII letters, digits, '-' and '.' are kept; every other visible code point,
        // non-ASCII letters included, becomes '_'.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.';
        const char kept = plain ? static_cast<char>(c) : '_';
        // The stem is capped at 60 bytes and '_' is never leading or doubled: "my  clip!" gives
        // "my_clip_", whose trailing '_' is trimmed below.
        if (stem.size() < 60 && !(kept == '_' && (stem.empty() || stem.back() == '_'))) {
            stem += kept;
        }
    }
    // "video.mp4" gives "video-....json".
    const std::size_t dot = stem.rfind('.');
    // Drops a final extension of up to four characters: "video.mp4" gives "video",
    // "archive.tar.gz" gives "archive.tar"; a dot at position 0 is kept.
    if (dot != std::string::npos && dot > 0 && dot + 5 >= stem.size()) {
        stem.erase(dot);
    }
    // Trailing '_' and '.' go, so "clip_." ends as "clip".
    while (!stem.empty() && (stem.back() == '_' || stem.back() == '.')) {
        stem.pop_back();
    }
    const std::string id = short_id(job.id);
    // A stem with nothing left, or one that starts with '.' such as ".png", falls back to "job-"
    // and the short id.
    if (stem.empty() || stem.front() == '.') {
        return "job-" + id + "-" + what + ".json";
    }
    return stem + "-" + id + "-" + what + ".json";
}

// A page may run only its own style and script, and may not be framed.
void page_headers(httplib::Response& res, const std::string& nonce) {
    // The nonce must match the one the page builder puts on its script and style tags, or the
    // browser blocks them; connect-src 'self' lets the page call this API.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
                       "'; connect-src 'self'; img-src 'self' data:; form-action 'self'; "
                       "base-uri 'none'; frame-ancestors 'none'");
    res.set_header("X-Frame-Options", "DENY");
}

}  // namespace

void ApiHandlers::health(httplib::Response& res) {
    // Queue figures come from the store, so they count the jobs of every process that shares it.
    const QueueCounts counts = c_.store.counts();
    // Every process of the service that runs analyses, this one or others.
    const WorkerCounts workers = c_.store.workers(WorkerPool::counted_since(now_ms()));
    send_json(res, 200,
              json{{"status", "ok"},
                   {"version", GLIMMERSCAN_VERSION},
                   {"queue_length", counts.queued},
                   {"jobs_running", counts.running},
                   {"workers", workers.workers},
                   {"workers_busy", workers.busy}});
}

void ApiHandlers::submit(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    // Each refusal before reading drains the body first, so the upload is consumed and the
    // connection can carry the next request.
    if (!req.is_multipart_form_data()) {
        drain(req, reader);
        return send_error(res, 415, "expected a multipart/form-data body with input_kind and files");
    }
    // The queue limit is checked before any upload is received, so a full queue costs no disk
    // writes.
    if (c_.store.counts().queued >= static_cast<std::size_t>(c_.options.max_queued)) {
        drain(req, reader);
        return send_error(res, 503, "the queue is full; try again later");
    }
    // The id is chosen before the upload so files land directly in this job's incoming directory.
    const std::string id = make_job_id();
    const fs::path incoming = c_.dirs.incoming_job_dir(id);
    fs::create_directory(incoming);
    // Owner-only permissions keep the waiting uploads readable by the service's own user alone.
    fs::permissions(incoming, fs::perms::owner_all, fs::perm_options::replace);
    // The store takes the uploads over or copies them; whatever is left here goes.
    struct Cleanup {
        // A reference to incoming, which is declared earlier and so destroyed after cleanup; the
        // directory is removed on every return, after add too, and removal errors are ignored.
        const fs::path& dir;
        ~Cleanup() {
            std::error_code ec;
            fs::remove_all(dir, ec);
        }
    } cleanup{incoming};

    // Limits apply while the body streams; the path callback places the file of each upload
    // position in the incoming directory.
    UploadReceiver receiver(
        UploadLimits{c_.options.max_upload_bytes, c_.options.max_files},
        [this, &id](std::size_t position) { return c_.dirs.incoming_file(id, position); });
    // Both callbacks return the receiver's verdict, so a false stops the reader; finish then
    // judges the parts as a whole.
    const bool received =
        reader([&](const httplib::MultipartFormData& part) { return receiver.begin_part(part.name, part.filename); },
               [&](const char* data, std::size_t size) { return receiver.data(data, size); }) &&
        receiver.finish();
    if (!received) {
        // A refusal from the receiver carries its own status and reason and takes precedence over
        // the generic answers below.
        if (receiver.refusal()) {
            return send_error(res, receiver.refusal()->status, receiver.refusal()->reason);
        }
        // A 413 already set on the response is answered as an oversized upload.
        if (res.status == 413) {
            return send_error(res, 413, "upload larger than " + std::to_string(c_.options.max_upload_bytes) +
                                            " bytes");
        }
        return send_error(res, 400, "malformed multipart body");
    }
    // A mutable reference: the names are moved out into the job below.
    Submission& submission = receiver.submission();
    if (const std::optional<Refusal> refusal = check_submission(submission, c_.default_config)) {
        return send_error(res, refusal->status, refusal->reason);
    }
    std::vector<fs::path> files;
    // Paths are rebuilt by position with the same incoming_file call the receiver used, so
    // files[i] is the upload named names[i].
    for (std::size_t i = 0; i < submission.names.size(); ++i) {
        files.push_back(c_.dirs.incoming_file(id, i));
    }
    // File contents are inspected only after the cheaper form checks have passed.
    if (const std::optional<Refusal> refusal =
            unreadable_upload(*submission.input_kind, submission.names, files, c_.content_types)) {
        return send_error(res, refusal->status, refusal->reason);
    }
    JobRecord job;
    job.id = id;
    job.status = JobStatus::Queued;
    job.input_kind = *submission.input_kind;
    job.uploads = std::move(submission.names);
    // The name is derived from the kind and the uploads when the submitter gave none or an empty
    // one.
    job.name = job_name(job.input_kind, job.uploads, submission.name.value_or(""));
    // The job keeps the configuration it will run with, so a later change of the service default
    // does not alter it.
    job.config = submission.config ? submission.config : c_.default_config;
    job.photosensitivity =
        submission.photosensitivity && asks_for_check(*submission.photosensitivity).value_or(false);
    if (job.photosensitivity) {
        // The rule matters only with the check: the submitted rule first, else the one the
        // configuration names.
        job.photosensitivity_rule = submission.photosensitivity_rule ? *submission.photosensitivity_rule
                                                                     : photosensitivity_rule_of(job.config);
    }
    // Asked for, or switched on by the configuration, which the analyzer reads as well.
    job.moving_flash = (submission.moving_flash && asks_for_check(*submission.moving_flash).value_or(false)) ||
                       moving_flash_of(job.config);
    job.labels = parse_labels(submission.labels).labels;
    job.step_name = step_name_of(job.config);
    if (submission.frame_interval_ms) {
        // check_submission already refused any frame_interval_ms that whole_number rejects, so
        // this dereference has a value.
        job.frame_interval_ms = static_cast<int64_t>(*whole_number(*submission.frame_interval_ms));
    }
    // Creation time is stamped last, right before the store takes the job.
    job.created_ms = now_ms();
    c_.store.add(job, files);
    // pool is null in a process that runs no worker pool; then no local wake-up happens and
    // workers learn of the job through the store.
    if (c_.pool != nullptr) {
        c_.pool->notify();
    }
    log_line("job " + short_id(id) + ": queued, " + job.input_kind + ", " +
             std::to_string(job.uploads.size()) + " file(s)" +
             (job.photosensitivity ? ", with the photosensitivity check (" + job.photosensitivity_rule + ")" : "") +
             (job.moving_flash ? ", with flashes in moving content" : ""));
    // 201 carries the job document with its place in the queue at this moment.
    send_json(res, 201, job_document(job, c_.store.queued_ahead(id)));
}

void ApiHandlers::job(const std::string& id, httplib::Response& res) {
    const std::optional<JobRecord> job = lookup(id);
    // Malformed and unknown ids both give 404, so the answer does not tell them apart.
    if (!job) {
        return send_error(res, 404, "no such job");
    }
    send_json(res, 200, job_document(*job, ahead_of(c_.store, *job)));
}

void ApiHandlers::list(const httplib::Request& req, httplib::Response& res) {
    JobQuery query;
    query.limit = default_list_limit;
    if (req.has_param("limit")) {
        const std::optional<std::size_t> limit = whole_number(req.get_param_value("limit"));
        // limit=0 and limit=201 are both refused; without the parameter the page holds
        // default_list_limit jobs.
        if (!limit || *limit < 1 || *limit > max_list_limit) {
            return send_error(res, 400, "limit must be a number from 1 to " + std::to_string(max_list_limit));
        }
        query.limit = *limit;
    }
    if (req.has_param("offset")) {
        const std::optional<std::size_t> offset = whole_number(req.get_param_value("offset"));
        if (!offset) {
            return send_error(res, 400, "offset must be a whole number from 0 on");
        }
        query.offset = *offset;
    }
    const std::string status = req.get_param_value("status");
    // Empty and "all" leave status unset, which lists every status.
    if (!status.empty() && status != "all") {
        query.status = status_named(status);
        if (!query.status) {
            // The echoed status is cut to 40 bytes.
            return send_error(res, 400,
                              "unknown status '" + shortened(status, 40) +
                                  "': use one of queued, running, done, failed, cancelled, or all");
        }
    }
    query.name = req.get_param_value("name");
    // Length is checked on the raw bytes, before valid_utf8 and NUL removal can change it.
    if (query.name.size() > max_filter_bytes) {
        return send_error(res, 400, "name filter longer than " + std::to_string(max_filter_bytes) + " bytes");
    }
    query.name = valid_utf8(query.name);
    query.name.erase(std::remove(query.name.begin(), query.name.end(), '\0'), query.name.end());
    // The count is checked first so at most ten labels are parsed; each must be KEY=VALUE, and a
    // job must carry every one.
    if (req.get_param_value_count("label") > max_label_filters) {
        return send_error(res, 400, "at most " + std::to_string(max_label_filters) + " label filters");
    }
    for (std::size_t i = 0; i < req.get_param_value_count("label"); ++i) {
        const LabelParse label = parse_label(req.get_param_value("label", i));
        if (!label.label) {
            return send_error(res, 400, label.problem + " (filter by label=KEY=VALUE)");
        }
        query.labels.push_back(*label.label);
    }
    if (req.has_param("step_name") && !req.get_param_value("step_name").empty()) {
        const std::string step = req.get_param_value("step_name");
        // valid_utf8(step) != step means the text held invalid sequences; unlike the name filter
        // it is refused, not repaired.
        if (step.size() > max_filter_bytes || valid_utf8(step) != step) {
            return send_error(res, 400, "step_name filter must be valid UTF-8 of at most " +
                                            std::to_string(max_filter_bytes) + " bytes");
        }
        query.step_name = step;
    }
    const JobPage page = c_.store.list(query);
    json jobs = json::array();
    for (const JobRecord& job : page.jobs) {
        // Summary documents; ahead_of costs one store call for each queued job on the page.
        jobs.push_back(job_document(job, ahead_of(c_.store, job), /*summary=*/true));
    }
    // offset and limit echo the values used, so a client pages by adding limit to offset until it
    // reaches total.
    send_json(res, 200, json{{"jobs", jobs}, {"total", page.total}, {"offset", query.offset}, {"limit", query.limit}});
}

void ApiHandlers::cancel(const std::string& id, httplib::Response& res) {
    // The store throws JobConflict for a job that has ended; only false, meaning no job, becomes
    // 404 here.
    if (!is_job_id(id) || !c_.store.cancel(id, now_ms())) {
        return send_error(res, 404, "no such job");
    }
    log_line("job " + short_id(id) + ": cancel requested");
    // The answer is the job document after the cancel: a queued job already cancelled, a running
    // one still running until its worker stops.
    job(id, res);
}

void ApiHandlers::rerun(const std::string& id, httplib::Response& res) {
    if (!is_job_id(id)) {
        return send_error(res, 404, "no such job");
    }
    // A run again adds a queued job, so it obeys the same queue limit as submit.
    if (c_.store.counts().queued >= static_cast<std::size_t>(c_.options.max_queued)) {
        return send_error(res, 503, "the queue is full; try again later");
    }
    // Only id, rerun_of and creation time are set; the store copies the rest from the ended job
    // and answers the stored record.
    JobRecord fresh;
    fresh.id = make_job_id();
    fresh.rerun_of = id;
    fresh.created_ms = now_ms();
    const std::optional<JobRecord> job = c_.store.rerun(fresh);
    if (!job) {
        return send_error(res, 404, "no such job");
    }
    if (c_.pool != nullptr) {
        c_.pool->notify();
    }
    log_line("job " + short_id(job->id) + ": queued, a run again of job " + short_id(id));
    send_json(res, 201, job_document(*job, c_.store.queued_ahead(job->id)));
}

void ApiHandlers::remove(const std::string& id, httplib::Response& res) {
    // A running job makes the store throw JobConflict; ids of malformed form never reach the
    // store.
    if (!is_job_id(id) || !c_.store.remove(id)) {
        return send_error(res, 404, "no such job");
    }
    log_line("job " + short_id(id) + ": deleted with its uploads and report");
    send_json(res, 200, json{{"job_id", id}, {"deleted", true}});
}

void ApiHandlers::result_file(const std::string& id, httplib::Response& res) {
    const std::optional<JobRecord> job = lookup(id);
    // Only a done job with a stored result downloads; the message tells a missing job from one
    // without a result.
    if (!job || job->status != JobStatus::Done || !job->result) {
        return send_error(res, 404, job ? "this job has no result document" : "no such job");
    }
    // As the analyzer writes its documents: keys sorted, two spaces, a final newline.
    const json result = json::parse(*job->result, nullptr, false);
    res.set_header("Content-Disposition", "attachment; filename=\"" + download_name(*job, "result") + "\"");
    res.status = 200;
    // ensure_ascii false keeps non-ASCII text as UTF-8; the replace handler substitutes invalid
    // bytes instead of throwing.
    res.set_content(result.dump(2, ' ', false, json::error_handler_t::replace) + "\n", "application/json");
}

void ApiHandlers::photosensitivity_file(const std::string& id, httplib::Response& res) {
    const std::optional<JobRecord> job = lookup(id);
    // The store is asked only when the record has a photosensitivity verdict; otherwise the answer
    // is 404.
    const std::optional<std::string> document =
        job && job->photosensitivity_verdict ? c_.store.photosensitivity_document(id) : std::nullopt;
    if (!document) {
        return send_error(res, 404, job ? "this job has no photosensitivity document" : "no such job");
    }
    // The analyzer's own bytes.
    res.set_header("Content-Disposition",
                   "attachment; filename=\"" + download_name(*job, "photosensitivity") + "\"");
    res.status = 200;
    res.set_content(*document, "application/json");
}

void ApiHandlers::config_file(const std::string& id, httplib::Response& res) {
    const std::optional<JobRecord> job = lookup(id);
    // Only a job that stored a configuration, its own or the default at submission, has one to
    // download.
    if (!job || !job->config) {
        return send_error(res, 404, job ? "this job has no configuration" : "no such job");
    }
    res.set_header("Content-Disposition", "attachment; filename=\"" + download_name(*job, "config") + "\"");
    res.status = 200;
    res.set_content(*job->config, "application/json");
}

void ApiHandlers::report(const std::string& id, httplib::Response& res) {
    const std::optional<JobRecord> job = lookup(id);
    if (!job || !job->has_report) {
        return send_error(res, 404, job ? "this job has no report" : "no such job");
    }
    // has_report comes from the record and the size from the store; both must be present before a
    // length is declared.
    const std::optional<uint64_t> size = c_.store.report_size(id);
    if (!size) {
        return send_error(res, 404, "this job has no report");
    }
    // The report is the analyzer's page about uploaded content: it runs in a sandbox of its
    // own origin and may not load anything from elsewhere.
    res.set_header("Content-Security-Policy",
                   "sandbox allow-scripts allow-popups; default-src 'none'; img-src data: blob:; "
                   "media-src data: blob:; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
                   "font-src data:");
    JobStore& store = c_.store;
    // The provider is called after this handler returns, so it captures id by value.
    res.set_content_provider(
        static_cast<std::size_t>(*size), "text/html; charset=utf-8",
        [&store, id](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // Each call reads at most 64 KiB from offset; an empty read or a failed write returns
            // false and ends the transfer.
            const std::string bytes = store.read_report(id, offset, std::min(length, report_chunk));
            return !bytes.empty() && sink.write(bytes.data(), bytes.size());
        });
}

void ApiHandlers::list_page(httplib::Response& res) {
    // make_job_id supplies a new nonce for each answer, shared by the headers and the page.
    const std::string nonce = make_job_id();
    page_headers(res, nonce);
    res.set_content(web::list_page(nonce, GLIMMERSCAN_VERSION), "text/html; charset=utf-8");
}

void ApiHandlers::job_page(const std::string& id, httplib::Response& res) {
    const std::string nonce = make_job_id();
    page_headers(res, nonce);
    // Unknown or malformed ids still get the page, with status 404 and an empty id for its script.
    const bool known = is_job_id(id) && c_.store.find(id).has_value();
    res.status = known ? 200 : 404;
    res.set_content(web::job_page(nonce, GLIMMERSCAN_VERSION, known ? id : ""), "text/html; charset=utf-8");
}

void ApiHandlers::overview(const httplib::Request& req, httplib::Response& res) {
    OverviewRequest request;
    // range and group are set only when present, so absent and empty differ; split is always set,
    // empty when absent.
    if (req.has_param("range")) {
        request.range = req.get_param_value("range");
    }
    if (req.has_param("group")) {
        request.group = req.get_param_value("group");
    }
    request.split = req.get_param_value("split");
    // One now feeds both the query's time range and the document, so both refer to the same
    // instant.
    const int64_t now = now_ms();
    const OverviewParse parse = overview_query(request, now);
    if (parse.problem) {
        return send_error(res, 400, *parse.problem);
    }
    send_json(res, 200, overview_document(request, parse.query, c_.store.overview(parse.query), now));
}

void ApiHandlers::overview_page(httplib::Response& res) {
    const std::string nonce = make_job_id();
    page_headers(res, nonce);
    res.set_content(web::overview_page(nonce, GLIMMERSCAN_VERSION), "text/html; charset=utf-8");
}

// The returned status answers Expect: 100-continue: 100 lets the client send the body, 413 refuses
// with the error already in res.
int ApiHandlers::expect_continue(const httplib::Request& req, httplib::Response& res) {
    // Refused before the client sends the body.
    if (req.has_header("Content-Length") &&
        req.get_header_value<uint64_t>("Content-Length") > c_.options.max_upload_bytes) {
        send_error(res, 413, "upload larger than " + std::to_string(c_.options.max_upload_bytes) + " bytes");
        return 413;
    }
    return 100;
}

std::optional<JobRecord> ApiHandlers::lookup(const std::string& id) {
    // Malformed ids never reach the store and read as no job.
    if (!is_job_id(id)) {
        return std::nullopt;
    }
    return c_.store.find(id);
}

}  // namespace web
