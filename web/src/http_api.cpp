/*
 * Wires the service's HTTP routes to one Api object that shares an ApiContext: the job store, an
 * optional worker pool, the data directories and the options. A submission streams through an
 * UploadReceiver into a fresh incoming directory, is checked by check_submission, and becomes a
 * queued JobRecord handed to the store with its upload files, after which the pool, if any, is
 * notified. Job reads look an id up in the store, list recent jobs, or stream a stored report in
 * chunks. The error and exception handlers give bodiless failures a JSON {"error"} body, and a
 * StoreError becomes a 503.
 */
#include "http_api.hpp"

#include <algorithm>
#include <fstream>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "analyzer_input.hpp"
#include "job_document.hpp"
#include "job_id.hpp"
#include "service_log.hpp"
#include "upload_receiver.hpp"
#include "wall_clock.hpp"
#include "web_page.hpp"

#ifndef GLIMMERSCAN_VERSION
#define GLIMMERSCAN_VERSION "unknown"
#endif

namespace web {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The number of jobs listed when no limit is given; a given limit is clamped to 1..max_list_limit.
constexpr std::size_t default_list_limit = 50;
constexpr std::size_t max_list_limit = 200;
// The largest slice of a report read from the store per provider call.
constexpr std::size_t report_chunk = 64 * 1024;

// The replace handler turns invalid UTF-8 in strings into U+FFFD instead of throwing, so uploaded
// names or texts cannot make the answer fail.
void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& reason) {
    send_json(res, status, json{{"error", reason}});
}

// Only a queued job has a place in the queue; every other status reports 0 ahead.
std::size_t ahead_of(JobStore& store, const JobRecord& job) {
    return job.status == JobStatus::Queued ? store.queued_ahead(job.id) : 0;
}

// Refusal of a submission whose parts all arrived, or nothing when it can become a job.
std::optional<Refusal> check_submission(const Submission& s) {
    // The kind is checked before the file count, so a missing or unknown kind is reported even
    // when files came too.
    if (!s.input_kind) {
        return Refusal{400, "missing input_kind (one of video, dir_files, dir_folder)"};
    }
    const std::string& kind = *s.input_kind;
    if (kind != "video" && kind != "dir_files" && kind != "dir_folder") {
        return Refusal{400, "unknown input_kind '" + kind + "' (one of video, dir_files, dir_folder)"};
    }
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
    // Only names for which has_image_extension holds count here, so a folder may carry other files
    // as long as at least two names qualify.
    if (kind == "dir_folder") {
        const auto images = std::count_if(s.names.begin(), s.names.end(), has_image_extension);
        if (images < 2) {
            return Refusal{400, "a folder needs at least two images, got " + std::to_string(images)};
        }
    }
    if (s.config) {
        // Parsed without exceptions: bad JSON yields a discarded value, which is not an object and
        // is refused like an array or a number.
        const json config = json::parse(*s.config, nullptr, false);
        if (!config.is_object()) {
            return Refusal{400, "config is not a JSON object"};
        }
    }
    return std::nullopt;
}

// Reads and drops a body the answer refuses, so the connection stays in step. The library
// takes a multipart body only through its multipart reader.
void drain(const httplib::Request& req, const httplib::ContentReader& reader) {
    // Every callback accepts everything, so the whole body is read and dropped.
    const auto ignore = [](const char*, std::size_t) { return true; };
    if (req.is_multipart_form_data()) {
        reader([](const httplib::MultipartFormData&) { return true; }, ignore);
    } else {
        reader(ignore);
    }
}

class Api {
public:
    explicit Api(ApiContext& context) : c_(context) {}

    void health(httplib::Response& res) {
        const QueueCounts counts = c_.store.counts();
        send_json(res, 200,
                  json{{"status", "ok"},
                       {"version", GLIMMERSCAN_VERSION},
                       {"queue_length", counts.queued},
                       {"jobs_running", counts.running},
                       {"workers", c_.pool != nullptr ? c_.pool->size() : 0},
                       {"workers_busy", c_.pool != nullptr ? c_.pool->busy() : 0}});
    }

    void submit(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        if (!req.is_multipart_form_data()) {
            drain(req, reader);
            return send_error(res, 415, "expected a multipart/form-data body with input_kind and files");
        }
        // Both early refusals come before a job id or directory exists, and both drain the body
        // first.
        if (c_.store.counts().queued >= static_cast<std::size_t>(c_.options.max_queued)) {
            drain(req, reader);
            return send_error(res, 503, "the queue is full; try again later");
        }
        const std::string id = make_job_id();
        const fs::path incoming = c_.dirs.incoming_job_dir(id);
        fs::create_directory(incoming);
        // Replacing the permissions with owner_all leaves the directory readable and writable by
        // the service's user only.
        fs::permissions(incoming, fs::perms::owner_all, fs::perm_options::replace);
        // The store takes the uploads over or copies them; whatever is left here goes.
        struct Cleanup {
            // Held by reference: incoming is declared before cleanup and so outlives it.
            const fs::path& dir;
            // Runs on every way out of submit, refusals and exceptions included; the error_code
            // form of remove_all does not throw.
            ~Cleanup() {
                std::error_code ec;
                fs::remove_all(dir, ec);
            }
        } cleanup{incoming};

        // The position callback captures id by reference, which stays valid because the receiver
        // dies with submit.
        UploadReceiver receiver(
            UploadLimits{c_.options.max_upload_bytes, c_.options.max_files},
            [this, &id](std::size_t position) { return c_.dirs.incoming_file(id, position); });
        // finish is only called when the reader got through the whole body; a callback returning
        // false or a malformed body makes the reader return false.
        const bool received =
            reader([&](const httplib::MultipartFormData& part) { return receiver.begin_part(part.name, part.filename); },
                   [&](const char* data, std::size_t size) { return receiver.data(data, size); }) &&
            receiver.finish();
        if (!received) {
            // The receiver's own refusal wins; a 413 already set on the response is reported with
            // the configured limit; anything else is a malformed body.
            if (receiver.refusal()) {
                return send_error(res, receiver.refusal()->status, receiver.refusal()->reason);
            }
            if (res.status == 413) {
                return send_error(res, 413, "upload larger than " + std::to_string(c_.options.max_upload_bytes) +
                                                " bytes");
            }
            return send_error(res, 400, "malformed multipart body");
        }
        Submission& submission = receiver.submission();
        if (const std::optional<Refusal> refusal = check_submission(submission)) {
            return send_error(res, refusal->status, refusal->reason);
        }
        JobRecord job;
        job.id = id;
        job.status = JobStatus::Queued;
        job.input_kind = *submission.input_kind;
        job.uploads = std::move(submission.names);
        // A submission without a config part takes the service's default config text, which
        // check_submission never sees.
        job.config = submission.config ? submission.config : c_.default_config;
        job.created_ms = now_ms();
        std::vector<fs::path> files;
        // Rebuilt with the same position-to-path mapping the receiver wrote to, so files[i] holds
        // the upload named job.uploads[i].
        for (std::size_t i = 0; i < job.uploads.size(); ++i) {
            files.push_back(c_.dirs.incoming_file(id, i));
        }
        c_.store.add(job, files);
        if (c_.pool != nullptr) {
            c_.pool->notify();
        }
        log_line("job " + short_id(id) + ": queued, " + job.input_kind + ", " +
                 std::to_string(job.uploads.size()) + " file(s)");
        // The 201 answer carries the job document with the count of jobs queued ahead of the new
        // one.
        send_json(res, 201, job_document(job, c_.store.queued_ahead(id)));
    }

    void job(const std::string& id, httplib::Response& res) {
        const std::optional<JobRecord> job = lookup(id);
        if (!job) {
            return send_error(res, 404, "no such job");
        }
        send_json(res, 200, job_document(*job, ahead_of(c_.store, *job)));
    }

    void list(const httplib::Request& req, httplib::Response& res) {
        std::size_t limit = default_list_limit;
        if (req.has_param("limit")) {
            try {
                // stoul throws on text that is not a number, answered with 400; numbers are
                // clamped, so "0" lists 1 job and "999" lists 200.
                limit = std::clamp<std::size_t>(std::stoul(req.get_param_value("limit")), 1, max_list_limit);
            } catch (const std::exception&) {
                return send_error(res, 400, "limit must be a number from 1 to " + std::to_string(max_list_limit));
            }
        }
        json jobs = json::array();
        for (const JobRecord& job : c_.store.recent(limit)) {
            jobs.push_back(job_document(job, ahead_of(c_.store, job), /*summary=*/true));
        }
        send_json(res, 200, json{{"jobs", jobs}});
    }

    void report(const std::string& id, httplib::Response& res) {
        const std::optional<JobRecord> job = lookup(id);
        if (!job || !job->has_report) {
            // An unknown id and a job without a report get different reasons but the same 404.
            return send_error(res, 404, job ? "this job has no report" : "no such job");
        }
        // A job marked as having a report may still have no stored report, which is also a 404.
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
        res.set_content_provider(
            static_cast<std::size_t>(*size), "text/html; charset=utf-8",
            [&store, id](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Each call reads at most 64 KiB from the requested offset: with a 150000-byte
                // report the library asks from offsets 0, 65536 and 131072.
                const std::string bytes = store.read_report(id, offset, std::min(length, report_chunk));
                // An empty read or a failed write returns false and ends the transfer.
                return !bytes.empty() && sink.write(bytes.data(), bytes.size());
            });
    }

    void page(httplib::Response& res) {
        // A fresh value from make_job_id per response serves as the nonce, so only the page's own
        // inline script and style can run.
        const std::string nonce = make_job_id();
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
                           "'; connect-src 'self'; img-src 'self' data:; form-action 'self'; "
                           "base-uri 'none'; frame-ancestors 'none'");
        res.set_header("X-Frame-Options", "DENY");
        res.set_content(web_page(nonce, GLIMMERSCAN_VERSION), "text/html; charset=utf-8");
    }

    // Answers a client's Expect: 100-continue: 413 when the declared length exceeds the limit,
    // otherwise 100 so the body is sent; a request without Content-Length gets 100 and is limited
    // later by the receiver.
    int expect_continue(const httplib::Request& req, httplib::Response& res) {
        // Refused before the client sends the body.
        if (req.has_header("Content-Length") &&
            req.get_header_value<uint64_t>("Content-Length") > c_.options.max_upload_bytes) {
            send_error(res, 413, "upload larger than " + std::to_string(c_.options.max_upload_bytes) + " bytes");
            return 413;
        }
        return 100;
    }

private:
    std::optional<JobRecord> lookup(const std::string& id) {
        // A malformed id never reaches the store and is answered like an unknown one.
        if (!is_job_id(id)) {
            return std::nullopt;
        }
        return c_.store.find(id);
    }

    ApiContext& c_;
};

// Supplies the error text for statuses that reached the error handler without a body; any 5xx is
// "internal error" and any other unlisted status, such as 403, "request refused".
const char* reason_for(int status) {
    switch (status) {
        case 400:
            return "bad request";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 413:
            return "request too large";
        case 414:
            return "request line too long";
        case 415:
            return "unsupported media type";
        default:
            return status >= 500 ? "internal error" : "request refused";
    }
}

}  // namespace

void install_routes(httplib::Server& server, ApiContext& context) {
    // The shared pointer copied into each route lambda keeps the Api alive as long as the server
    // holds its handlers.
    auto api = std::make_shared<Api>(context);
    // Sent with every response, error answers included.
    server.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                {"Cache-Control", "no-store"},
                                {"Referrer-Policy", "no-referrer"}});
    server.Get("/", [api](const httplib::Request&, httplib::Response& res) { api->page(res); });
    server.Get("/api/health", [api](const httplib::Request&, httplib::Response& res) { api->health(res); });
    server.Post("/api/jobs", [api](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) { api->submit(req, res, reader); });
    server.Get("/api/jobs", [api](const httplib::Request& req, httplib::Response& res) { api->list(req, res); });
    // The id pattern excludes slashes, so /api/jobs/<id>/report does not match the job route and
    // reaches the report route.
    server.Get(R"(/api/jobs/([^/]+))", [api](const httplib::Request& req, httplib::Response& res) {
        api->job(req.matches[1].str(), res);
    });
    server.Get(R"(/api/jobs/([^/]+)/report)", [api](const httplib::Request& req, httplib::Response& res) {
        api->report(req.matches[1].str(), res);
    });
    server.set_expect_100_continue_handler(
        [api](const httplib::Request& req, httplib::Response& res) { return api->expect_continue(req, res); });
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
            // Only empty bodies are filled, so an error answer a handler already wrote keeps its
            // own reason.
            if (res.body.empty()) {
                const int status = res.status;
                send_error(res, status, reason_for(status));
            }
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        bool unavailable = false;
        try {
            std::rethrow_exception(ep);
        } catch (const StoreError& e) {
            what = e.what();
            unavailable = true;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        // Paths starting with /api/jobs/ are logged as "/api/jobs/..." so job ids stay out of the
        // log; rfind at position 0 is a starts-with test.
        log_line(req.method + " " + (req.path.rfind("/api/jobs/", 0) == 0 ? "/api/jobs/..." : req.path) +
                 ": " + what);
        if (unavailable) {
            return send_error(res, 503, "the job database is unavailable; try again later");
        }
        send_error(res, 500, "internal error");
    });
}

}  // namespace web
