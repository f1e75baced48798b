/*
 * Shared refusal handling for all routes: guards that refuse cross-site changes and bodies of
 * unknown length, a pass that gives every error answer a JSON body and a log line, and a mapping
 * from thrown exceptions to 409, 503 or 500. finish_error_answer relies on send_error's {"error":
 * ...} shape, which log_refusal reads back so that the log shows the same reason the sender got.
 */
#include "http/refusals.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "common/display_text.hpp"
#include "common/service_log.hpp"
#include "http/json_answer.hpp"
#include "web/job_store.hpp"

namespace web {

using nlohmann::json;

namespace {

const char* reason_for(int status) {
    switch (status) {
        case 400:
            return "bad request";
        case 404:
            return "not found";
        case 403:
            return "forbidden";
        case 405:
            return "method not allowed";
        case 409:
            return "conflict";
        case 411:
            return "length required";
        case 413:
            return "request too large";
        case 414:
            return "request line too long";
        case 415:
            return "unsupported media type";
        default:
            // Unlisted statuses fall back by class: for example, 429 gives "request refused" and
            // 502 gives "internal error".
            return status >= 500 ? "internal error" : "request refused";
    }
}

// The path of a request for the log: job ids, the keys to jobs, are shortened.
std::string loggable_path(const std::string& path) {
    std::string out;
    std::size_t run = 0;
    for (const char c : path) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        run = hex ? run + 1 : 0;
        out += c;
        // After 32 lowercase hex characters in a row, the last 24 are dropped for "...", so a
        // 32-character id is logged as its first 8 characters and "...".
        if (run == 32) {
            out.erase(out.size() - 24);
            out += "...";
        }
    }
    return log_safe(out, 120);
}

// Every refused request leaves a line: method, path, status and the reason the answer gave.
void log_refusal(const httplib::Request& req, const httplib::Response& res) {
    if (res.status < 400) {
        return;
    }
    std::string reason;
    // Parsed without exceptions: a body that is not JSON gives a discarded value, which is no
    // object, so the status's generic reason is logged.
    const json body = json::parse(res.body, nullptr, false);
    if (body.is_object() && body.contains("error") && body["error"].is_string()) {
        reason = body["error"].get<std::string>();
    }
    if (reason.empty()) {
        reason = reason_for(res.status);
    }
    log_line("refused " + log_safe(req.method, 10) + " " + loggable_path(req.path) + " (" +
             std::to_string(res.status) + "): " + log_safe(reason, 300));
}

bool from_another_site(const httplib::Request& req) {
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    // "same-origin", "none" and a missing header all pass.
    return site == "cross-site" || site == "same-site";
}

}  // namespace

bool refuse_from_another_site(const httplib::Request& req, httplib::Response& res) {
    // GET and HEAD pass from any site.
    if (req.method != "GET" && req.method != "HEAD" && from_another_site(req)) {
        send_error(res, 403, "requests from another site's page may not change jobs");
        return true;
    }
    return false;
}

bool refuse_body_without_length(const httplib::Request& req, httplib::Response& res) {
    // Without either, the HTTP library reads a POST's body until the sender closes the
    // connection, and a sender that waits for the answer meanwhile gets none (`curl -X POST`
    // sends no length).
    const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    // The check applies only to POST, and a chunked body passes without a length.
    if (req.method == "POST" && !req.has_header("Content-Length") && !chunked) {
        send_error(res, 411,
                   "a POST needs a Content-Length header (0 without a body) or chunked transfer encoding");
        return true;
    }
    return false;
}

void finish_error_answer(const httplib::Request& req, httplib::Response& res) {
    // A handler's own error body is kept; only an empty one gets the status's generic reason.
    if (res.body.empty()) {
        const int status = res.status;
        send_error(res, status, reason_for(status));
    }
    log_refusal(req, res);
}

void answer_exception(const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
    std::string what = "unknown error";
    bool unavailable = false;
    try {
        std::rethrow_exception(error);
    } catch (const JobConflict& e) {
        // Caught before StoreError and std::exception, so a conflict answers 409 with its own text
        // and leaves no log line.
        return send_error(res, 409, e.what());
    } catch (const StoreError& e) {
        what = e.what();
        unavailable = true;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    log_line(log_safe(req.method, 10) + " " + loggable_path(req.path) + ": " + what);
    if (unavailable) {
        return send_error(res, 503, "the job database is unavailable; try again later");
    }
    send_error(res, 500, "internal error");
}

}  // namespace web
