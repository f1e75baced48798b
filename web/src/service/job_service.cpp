/*
 * Runs the service process: it opens the job store, starts analysis workers unless the role is
 * Api, and serves the HTTP API when serves() holds. It removes finished jobs older than the
 * retention time once at start and then periodically on its own thread. The constructor does all
 * setup and throws on a bad analyzer, config file or port. run() then blocks, serving or waiting,
 * until stop(), and then shuts the pool down with its grace time. run(), stop() and the retention
 * thread coordinate through mutex_, stop_signal_ and the flags stop_requested_, run_started_ and
 * serving_ended_.
 */
#include "service/job_service.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/service_log.hpp"
#include "common/wall_clock.hpp"
#include "http/config_check.hpp"
#include "web/postgres_job_store.hpp"
#include "web/sqlite_job_store.hpp"

namespace web {

namespace fs = std::filesystem;

namespace {

// How long the retention thread waits between removals; a stop request wakes it early.
constexpr auto retention_interval = std::chrono::minutes(10);

// The error_code overload keeps a missing or unreadable path from throwing; it just yields false.
bool executable(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Returns nullopt when no --config was given, otherwise the file's text unchanged. Parsing with
// exceptions off yields a discarded value on bad JSON, which is not an object, so bad JSON and a
// valid non-object get the same refusal.
std::optional<std::string> read_default_config(const std::optional<fs::path>& file) {
    if (!file) {
        return std::nullopt;
    }
    std::ifstream in(*file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("--config: cannot read " + file->string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!nlohmann::json::parse(text.str(), nullptr, false).is_object()) {
        throw std::runtime_error("--config: " + file->string() + " is not a JSON object");
    }
    // Every job without a configuration of its own would fail with it.
    if (const std::optional<std::string> problem = config_problem(text.str(), false, std::nullopt)) {
        throw std::runtime_error("--config: " + file->string() + ": " + *problem);
    }
    return text.str();
}

// memory_limit_mb << 20 turns megabytes into bytes: 2048 becomes 2147483648.
RunSettings run_settings(const ServiceOptions& o) {
    RunSettings settings;
    settings.analyzer = find_analyzer(o.analyzer);
    settings.limits.wall_clock = std::chrono::seconds(o.job_timeout_seconds);
    settings.limits.address_space_bytes = o.memory_limit_mb << 20;
    settings.lease = std::chrono::seconds(o.lease_seconds);
    return settings;
}

// With no --database, the jobs sit in an SQLite store under the data directory's root.
std::unique_ptr<JobStore> open_store(const ServiceOptions& o, const DataDir& dirs) {
    if (!o.database) {
        return open_sqlite_job_store(dirs.root());
    }
    // The jobs live in the database; what is below jobs/ here are working directories of
    // analyses this process ran before it last stopped.
    for (const std::string& name : dirs.job_dir_names()) {
        dirs.remove_job(name);
    }
    if (url_holds_password(*o.database)) {
        log_line("warning: the --database URL holds a password, which every user of this machine can "
                 "read in the process list; give it in PGPASSFILE or ~/.pgpass instead");
    }
    PostgresSettings settings;
    settings.url = *o.database;
    return open_postgres_job_store(settings);
}

// Role::All and any value outside the listed cases both reach the return after the switch and read
// "all".
const char* role_text(Role role) {
    switch (role) {
        case Role::Api:
            return "api";
        case Role::Worker:
            return "worker";
        case Role::All:
            break;
    }
    return "all";
}

}  // namespace

// Search order: first the given path, made absolute and required to be executable; then the
// analyzer beside this program's own executable, found through /proc/self/exe; then each PATH
// directory in turn, skipping empty entries. The first match wins.
fs::path find_analyzer(const std::optional<fs::path>& given) {
    if (given) {
        const fs::path p = fs::absolute(*given);
        if (!executable(p)) {
            throw std::runtime_error("--analyzer: " + given->string() + " is not an executable file");
        }
        return p;
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && executable(self.parent_path() / "glimmerscan")) {
        return self.parent_path() / "glimmerscan";
    }
    if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs(path);
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            if (!dir.empty() && executable(fs::path(dir) / "glimmerscan")) {
                return fs::absolute(fs::path(dir) / "glimmerscan");
            }
        }
    }
    throw std::runtime_error("cannot find the analyzer glimmerscan next to this program or on PATH; "
                             "give --analyzer PATH");
}

// Stale uploads are cleared and the store is opened before anything uses them. The runner and pool
// exist only outside the Api role, so ApiContext may get a null pool. Old jobs are removed once
// before serving. The port is bound before the pool starts, so a bind failure throws with no
// worker running. The retention thread starts last.
JobService::JobService(ServiceOptions options)
    : options_(std::move(options)), dirs_(options_.data_dir), lock_(dirs_) {
    dirs_.clear_incoming();
    store_ = open_store(options_, dirs_);
    if (options_.role != Role::Api) {
        runner_ = std::make_unique<JobRunner>(*store_, dirs_, run_settings(options_));
        PoolSettings pool;
        pool.workers = options_.workers;
        pool.lease = std::chrono::seconds(options_.lease_seconds);
        pool.max_attempts = options_.max_attempts;
        pool_ = std::make_unique<WorkerPool>(pool, *store_, *runner_);
    }
    remove_old_jobs();

    if (serves()) {
        content_types_ = std::make_unique<ContentTypes>();
        api_.reset(new ApiContext{*store_, pool_.get(), dirs_, options_, read_default_config(options_.config),
                                  *content_types_});
        const std::size_t threads = static_cast<std::size_t>(options_.http_threads);
        server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
        server_.set_payload_max_length(static_cast<std::size_t>(options_.max_upload_bytes));
        // Uploads from far-away machines may stall for a while without being dead.
        server_.set_read_timeout(60);
        server_.set_write_timeout(60);
        install_routes(server_, *api_);
        // Port 0 asks for any free port, and bind_to_any_port returns the one chosen. bind_to_port
        // only reports success, so the configured port or -1 is kept. Any result of 0 or below is
        // treated as failure.
        if (options_.port == 0) {
            port_ = server_.bind_to_any_port(options_.host);
        } else {
            port_ = server_.bind_to_port(options_.host, options_.port) ? options_.port : -1;
        }
        if (port_ <= 0) {
            throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(options_.port));
        }
    }
    if (pool_) {
        pool_->start();
    }
    retention_ = std::thread([this] { retention_loop(); });
}

// Stops serving, then stops the pool with no grace time, then joins the retention thread; if run()
// already joined it, the join is skipped.
JobService::~JobService() {
    stop();
    if (pool_) {
        pool_->stop(std::chrono::seconds(0));
    }
    if (retention_.joinable()) {
        retention_.join();
    }
}

std::string JobService::description() const {
    std::string text = std::string("role ") + role_text(options_.role);
    if (pool_) {
        text += ", " + std::to_string(options_.workers) + " worker(s)";
    }
    text += ", jobs in " + (options_.database ? database_label(*options_.database)
                                              : dirs_.database().string());
    return text;
}

std::string JobService::url() const {
    if (!serves()) {
        return {};
    }
    const bool v6 = options_.host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + options_.host + "]" : options_.host) + ":" + std::to_string(port_);
}

// If stop() came first, run() marks serving as ended and goes straight to shutdown. The later
// notify wakes the retention thread so it sees stop_requested_ before the join.
void JobService::run() {
    bool serve = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        serve = !stop_requested_;
        run_started_ = serve;
        serving_ended_ = !serve;
    }
    if (serve && serves()) {
        server_.listen_after_bind();
        std::lock_guard<std::mutex> lock(mutex_);
        serving_ended_ = true;
    } else if (serve) {
        std::unique_lock<std::mutex> lock(mutex_);
        stop_signal_.wait(lock, [this] { return stop_requested_; });
        serving_ended_ = true;
    }
    if (pool_) {
        log_line("stopping: running analyses get " + std::to_string(options_.shutdown_grace_seconds) +
                 " s to finish");
        pool_->stop(std::chrono::seconds(options_.shutdown_grace_seconds));
    }
    stop_signal_.notify_all();
    if (retention_.joinable()) {
        retention_.join();
    }
    log_line("stopped");
}

// Can be called from another thread while run() blocks. It loops because server_.stop() only acts
// once listening has begun. If run() has not started, it marks serving as ended so run() will not
// serve. If run() has started but the server is not yet listening, it polls every 10 ms until
// is_running().
void JobService::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_requested_ = true;
    }
    stop_signal_.notify_all();
    // The server can only be stopped once it is listening: wait for that unless run() has
    // not started serving and never will.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!run_started_) {
                serving_ended_ = true;
            }
            if (serving_ended_) {
                return;
            }
        }
        if (!serves()) {
            return;  // run() waits for stop_signal_
        }
        if (server_.is_running()) {
            server_.stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// keep_days may be fractional: 1.5 days gives 129,600,000 ms. Zero or less keeps every job.
void JobService::remove_old_jobs() {
    if (options_.keep_days <= 0) {
        return;
    }
    const auto keep_ms = static_cast<int64_t>(options_.keep_days * 86400.0 * 1000.0);
    store_->remove_finished_before(now_ms() - keep_ms);
}

// Holds mutex_ only while waiting and unlocks it for the removal, so stop() and run() are not held
// up by the store. A failed removal is logged and the loop goes on until stop is requested.
void JobService::retention_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_requested_) {
        if (stop_signal_.wait_for(lock, retention_interval, [this] { return stop_requested_; })) {
            return;
        }
        lock.unlock();
        try {
            remove_old_jobs();
        } catch (const std::exception& e) {
            log_line(std::string("removing old jobs: ") + e.what());
        }
        lock.lock();
    }
}

}  // namespace web
