#pragma once

#include <optional>
#include <string>

#include <httplib.h>

#include "data_dir.hpp"
#include "web/job_store.hpp"
#include "web/service_options.hpp"
#include "worker_pool.hpp"

namespace web {

// What the request handlers work with; owned by the service, alive while it serves.
struct ApiContext {
    JobStore& store;
    WorkerPool* pool;  // null on a node that only takes submissions
    const DataDir& dirs;
    const ServiceOptions& options;
    std::optional<std::string> default_config;  // text of --config
};

// Installs every route and the error handling on `server`:
//   GET  /                        the web page
//   GET  /api/health              status, version, queue length, workers
//   POST /api/jobs                multipart submission -> 201 {"job_id", ...}
//   GET  /api/jobs                recent jobs, newest first (?limit=N, at most 200)
//   GET  /api/jobs/<id>           the job document
//   GET  /api/jobs/<id>/report    the analyzer's visual report (HTML)
// Every error answer is a JSON object {"error": reason}.
void install_routes(httplib::Server& server, ApiContext& context);

}  // namespace web
