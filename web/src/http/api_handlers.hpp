#pragma once

#include <optional>
#include <string>

#include <httplib.h>

#include "http/content_type.hpp"
#include "jobs/worker_pool.hpp"
#include "store/data_dir.hpp"
#include "web/job_record.hpp"
#include "web/job_store.hpp"
#include "web/service_options.hpp"

namespace web {

// What the request handlers work with; owned by the service, alive while it serves.
struct ApiContext {
    JobStore& store;
    WorkerPool* pool;  // null on a node that only takes submissions
    const DataDir& dirs;
    const ServiceOptions& options;
    std::optional<std::string> default_config;  // text of --config
    ContentTypes& content_types;                // tells what an upload holds
};

// The answers of the routes (install_routes in http_api.hpp ties them to their paths and
// methods), on plain request and response values. `id` is the job id as the path gave it,
// unchecked. Errors of the store are thrown, for the route's exception handler.
class ApiHandlers {
public:
    explicit ApiHandlers(ApiContext& context) : c_(context) {}

    void health(httplib::Response& res);
    void submit(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader);
    void job(const std::string& id, httplib::Response& res);
    void list(const httplib::Request& req, httplib::Response& res);
    void cancel(const std::string& id, httplib::Response& res);
    void rerun(const std::string& id, httplib::Response& res);
    void remove(const std::string& id, httplib::Response& res);
    void result_file(const std::string& id, httplib::Response& res);
    void photosensitivity_file(const std::string& id, httplib::Response& res);
    // The job's step configuration as a file to save, as it was sent (or the service's).
    void config_file(const std::string& id, httplib::Response& res);
    void report(const std::string& id, httplib::Response& res);
    void list_page(httplib::Response& res);
    void job_page(const std::string& id, httplib::Response& res);
    void overview(const httplib::Request& req, httplib::Response& res);
    void overview_page(httplib::Response& res);
    // The answer to "Expect: 100-continue": 413 (and its error body) when the announced body
    // is larger than a submission may be, else 100.
    int expect_continue(const httplib::Request& req, httplib::Response& res);

private:
    std::optional<JobRecord> lookup(const std::string& id);

    ApiContext& c_;
};

}  // namespace web
