#pragma once

#include <exception>

#include <httplib.h>

namespace web {

// How the service refuses requests, outside any one route.

// A browser sends Sec-Fetch-Site with every request; another site's page may not change
// jobs here through a visitor's browser (403). Programs (the client) send no such header.
// True when `req` was refused.
bool refuse_from_another_site(const httplib::Request& req, httplib::Response& res);

// Refuses (411) a POST that says neither how long its body is nor that it comes in chunks.
// True when it did.
bool refuse_body_without_length(const httplib::Request& req, httplib::Response& res);

// Every answer of 400 and above: a body {"error": reason} where it has none yet (the reason
// of the status), and a log line with method, path, status and reason.
void finish_error_answer(const httplib::Request& req, httplib::Response& res);

// The answer to what a handler threw: 409 with its text for a JobConflict, 503 when the
// store failed, else 500; the last two are logged and their text stays in the log.
void answer_exception(const httplib::Request& req, httplib::Response& res, std::exception_ptr error);

}  // namespace web
