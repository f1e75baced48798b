/*
 * Runs a fixed set of threads that each loop: claim the next job from the store, run it, and
 * otherwise sleep on a condition variable. notify() bumps a generation counter so a sleeping
 * worker rechecks the store. stop() raises the stop flag, waits up to the grace period for busy_
 * to reach zero, then sets abandon_ (which the runner reads through shutdown_) and joins every
 * thread.
 */
#include "worker_pool.hpp"

#include <optional>

#include "service_log.hpp"

namespace web {

namespace {

// A queued job is found even if a wake-up went astray (e.g. a store that another process
// also writes to).
constexpr auto idle_poll = std::chrono::seconds(2);

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

WorkerPool::WorkerPool(int workers, JobStore& store, JobRunner& runner)
    : workers_(workers), store_(store), runner_(runner) {
    // The runner reads these atomics from worker threads without taking mutex_.
    shutdown_.stopping = [this] { return stopping_flag_.load(); };
    shutdown_.abandon = [this] { return abandon_.load(); };
}

// With zero grace, running analyses are told to abandon at once.
WorkerPool::~WorkerPool() { stop(std::chrono::seconds(0)); }

void WorkerPool::start() {
    for (int i = 0; i < workers_; ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

void WorkerPool::notify() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
    }
    wake_.notify_one();
}

void WorkerPool::stop(std::chrono::seconds grace) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        stopping_flag_ = true;
        wake_.notify_all();
        wake_.wait_for(lock, grace, [this] { return busy_.load() == 0; });
    }
    abandon_ = true;
    for (std::thread& t : threads_) {
        if (t.joinable()) {
            t.join();
        }
    }
    threads_.clear();
}

void WorkerPool::work() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                return;
            }
            // The generation is taken before claiming, so a notify() that arrives during the claim
            // makes the wait below return at once instead of being missed.
            seen = generation_;
        }
        std::optional<JobRecord> job;
        try {
            job = store_.claim_next(now_ms());
            if (job) {
                ++busy_;
                runner_.run(*job, shutdown_);
            }
        } catch (const std::exception& e) {
            // The job stays marked running and is recovered at the next start.
            log_line(std::string("worker: ") + e.what());
        }
        if (job) {
            std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
            wake_.notify_all();  // stop() waits for busy_ to reach 0
            // After finishing a job, the worker tries the store again without sleeping.
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait_for(lock, idle_poll, [&] { return stopping_ || generation_ != seen; });
    }
}

}  // namespace web
