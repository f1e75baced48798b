#include "jobs/worker_pool.hpp"

#include <algorithm>
#include <optional>

#include "common/service_log.hpp"
#include "common/wall_clock.hpp"
#include "store/job_id.hpp"

namespace web {

namespace {

// Idle workers look at the queue this often even without news, in case a wake-up went
// astray (a notification lost with a database connection).
constexpr auto idle_poll = std::chrono::seconds(10);
// The watcher returns this often to see whether the pool stops.
constexpr auto watch_slice = std::chrono::milliseconds(500);
// The pool says this often that it is alive and how busy it is.
constexpr auto beat_interval = std::chrono::seconds(2);

}  // namespace

WorkerPool::WorkerPool(PoolSettings settings, JobStore& store, JobRunner& runner)
    : settings_(settings), store_(store), runner_(runner), node_(make_job_id()) {
    shutdown_.stopping = [this] { return stopping_.load(); };
    shutdown_.abandon = [this] { return abandon_.load(); };
}

WorkerPool::~WorkerPool() { stop(std::chrono::seconds(0)); }

void WorkerPool::start() {
    for (int i = 0; i < settings_.workers; ++i) {
        threads_.emplace_back([this] { work(); });
    }
    watcher_ = std::thread([this] { watch(); });
}

void WorkerPool::notify() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
    }
    // Several jobs may stand behind one wake-up; each idle worker looks for one.
    wake_.notify_all();
}

void WorkerPool::stop(std::chrono::seconds grace) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        wake_.wait_for(lock, grace, [this] { return active_ == 0; });
    }
    abandon_ = true;
    for (std::thread& t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
    threads_.clear();
    if (watcher_.joinable()) {
        watcher_.join();
        try {
            store_.leave(node_);
        } catch (const std::exception& e) {
            log_line(std::string("saying that this node stops: ") + e.what());
        }
    }
}

int64_t WorkerPool::counted_since(int64_t now) {
    return now - std::chrono::duration_cast<std::chrono::milliseconds>(3 * beat_interval).count() - 1000;
}

void WorkerPool::beat() {
    // The counts may be a moment old when they arrive; the next beat puts them right.
    try {
        store_.beat(node_, WorkerCounts{static_cast<std::size_t>(size()), static_cast<std::size_t>(busy())}, now_ms());
    } catch (const std::exception& e) {
        log_line(std::string("telling how busy the workers are: ") + e.what());
    }
}

void WorkerPool::recover_expired() {
    const Recovery recovery = store_.recover(settings_.max_attempts, now_ms());
    for (const std::string& id : recovery.requeued) {
        log_line("job " + short_id(id) + ": its worker stopped or was lost, queued again");
    }
    for (const std::string& id : recovery.failed) {
        log_line("job " + short_id(id) + ": interrupted too often, failed");
    }
    if (!recovery.requeued.empty()) {
        notify();
    }
}

void WorkerPool::watch() {
    // A lease that ran out is noticed within half a lease.
    const auto recover_interval = std::max(settings_.lease / 2, std::chrono::milliseconds(100));
    auto next_recovery = std::chrono::steady_clock::now();
    auto next_beat = std::chrono::steady_clock::now();
    while (!stopping_.load()) {
        try {
            if (std::chrono::steady_clock::now() >= next_beat) {
                next_beat = std::chrono::steady_clock::now() + beat_interval;
                beat();
            }
            if (std::chrono::steady_clock::now() >= next_recovery) {
                next_recovery = std::chrono::steady_clock::now() + recover_interval;
                recover_expired();
            }
            const auto until_recovery = std::chrono::duration_cast<std::chrono::milliseconds>(
                next_recovery - std::chrono::steady_clock::now());
            if (store_.wait_for_news(std::clamp(until_recovery, std::chrono::milliseconds(1),
                                                std::chrono::milliseconds(watch_slice)))) {
                notify();
            }
        } catch (const std::exception& e) {
            log_line(std::string("watching the queue: ") + e.what());
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, watch_slice, [this] { return stopping_.load(); });
        }
    }
}

void WorkerPool::work() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_.load()) {
                return;
            }
            seen = generation_;
            // From here a stop waits for this worker: a job it claims while the stop begins
            // may finish in the grace time like any other.
            ++active_;
        }
        std::optional<JobRecord> job;
        try {
            job = store_.claim_next(now_ms(), settings_.lease.count());
            if (job) {
                ++busy_;
                beat();
                runner_.run(*job, shutdown_);
            }
        } catch (const std::exception& e) {
            // The job stays marked running until its lease runs out; then it is queued again.
            log_line(std::string("worker: ") + e.what());
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (job) {
                --busy_;
            }
            --active_;
            wake_.notify_all();  // stop() waits for active_ to reach 0
        }
        if (job) {
            beat();
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, idle_poll, [&] { return stopping_.load() || generation_ != seen; });
    }
}

}  // namespace web
