#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <httplib.h>

#include "http/http_api.hpp"
#include "jobs/job_runner.hpp"
#include "jobs/worker_pool.hpp"
#include "store/data_dir.hpp"
#include "web/job_store.hpp"
#include "web/service_options.hpp"

namespace web {

// One process of the service: data directory, job store, and by its role the workers, the
// HTTP server, or both; and the removal of old jobs. Constructing it opens the store, tidies
// what a previous run of this process left behind and binds the listening socket; run()
// works until stop().
class JobService {
public:
    explicit JobService(ServiceOptions options);
    ~JobService();
    JobService(const JobService&) = delete;
    JobService& operator=(const JobService&) = delete;

    // The base URL it listens on, e.g. http://127.0.0.1:8765; empty for a worker node.
    std::string url() const;
    // What the process is and where its jobs are, for the start-up line; no secrets.
    std::string description() const;

    // Serves requests and runs jobs until stop(); then lets running analyses finish for the
    // grace time, queues the rest again, and returns.
    void run();
    // From any thread, also before run().
    void stop();

private:
    void remove_old_jobs();
    void retention_loop();
    bool serves() const { return options_.role != Role::Worker; }

    ServiceOptions options_;
    DataDir dirs_;
    DataDirLock lock_;
    std::unique_ptr<JobStore> store_;
    std::unique_ptr<JobRunner> runner_;  // on nodes that run analyses
    std::unique_ptr<WorkerPool> pool_;
    std::unique_ptr<ContentTypes> content_types_;  // on nodes that serve HTTP
    std::unique_ptr<ApiContext> api_;    // on nodes that serve HTTP
    httplib::Server server_;
    int port_ = 0;

    std::mutex mutex_;
    std::condition_variable stop_signal_;
    bool stop_requested_ = false;   // guarded by mutex_
    bool run_started_ = false;      // guarded by mutex_
    bool serving_ended_ = false;    // guarded by mutex_
    std::thread retention_;
};

// Absolute path of the analyzer: `given` when set, else glimmerscan next to this program,
// else on PATH. Throws std::runtime_error when there is none that can be executed.
std::filesystem::path find_analyzer(const std::optional<std::filesystem::path>& given);

}  // namespace web
