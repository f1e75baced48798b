#pragma once

#include <httplib.h>

#include "http/api_handlers.hpp"

namespace web {

// Installs every route and the error handling on `server`:
//   GET    /                        the list page: jobs, filter, paging, a form to submit
//   GET    /jobs/<id>               the page of one job
//   GET    /api/health              status, version, queue length, workers of the service
//   POST   /api/jobs                multipart submission -> 201 {"job_id", ...}
//   GET    /api/jobs                jobs, newest first (?status=&name=&offset=&limit=, at most 200)
//   GET    /api/jobs/<id>           the job document
//   DELETE /api/jobs/<id>           the job, its uploads and its report (not while it runs)
//   POST   /api/jobs/<id>/cancel    a queued job ends as cancelled, a running one is stopped
//   POST   /api/jobs/<id>/rerun     a new job on the same uploads and configuration -> 201
//   GET    /api/jobs/<id>/report    the analyzer's visual report (HTML)
//   GET    /api/jobs/<id>/result    the result document as a file to save
//   GET    /api/jobs/<id>/photosensitivity  the photosensitivity document as a file to save
// Every error answer is a JSON object {"error": reason}; every refusal is logged.
void install_routes(httplib::Server& server, ApiContext& context);

}  // namespace web
