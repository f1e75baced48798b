#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobs/job_runner.hpp"
#include "web/job_store.hpp"

namespace web {

struct PoolSettings {
    int workers = 2;
    std::chrono::milliseconds lease{30000};  // of each claimed job
    int max_attempts = 3;                    // of a job whose lease ran out
};

// A fixed number of threads that take queued jobs from the store, oldest first, and run
// them one at a time each; so at most `workers` analyses run at once. One more thread
// watches the store: it wakes idle workers when any process queues a job, puts jobs whose
// lease ran out (their worker died) back in the queue, and tells the store every few
// seconds that this pool is alive and how busy it is, for the counts of the whole service.
class WorkerPool {
public:
    WorkerPool(PoolSettings settings, JobStore& store, JobRunner& runner);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void start();
    // A job was queued: wake the idle workers.
    void notify();
    // No new job is started; running analyses may finish for `grace`, then they are
    // stopped and their jobs queued again. Returns when every worker has ended.
    void stop(std::chrono::seconds grace);

    int size() const { return settings_.workers; }
    int busy() const { return busy_.load(); }

    // The pools counted in the whole service at `now`: those whose last beat (a few
    // seconds apart) is recent enough.
    static int64_t counted_since(int64_t now);

private:
    void work();
    void watch();
    void recover_expired();
    void beat();  // this pool's counts to the store, now

    const PoolSettings settings_;
    JobStore& store_;
    JobRunner& runner_;
    std::vector<std::thread> threads_;
    std::thread watcher_;
    std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t generation_ = 0;  // counts notify() calls; guarded by mutex_
    // Set under mutex_, so that waits on wake_ see it; read without the lock elsewhere.
    std::atomic<bool> stopping_{false};
    std::atomic<bool> abandon_{false};
    JobRunner::Shutdown shutdown_;
    std::atomic<int> busy_{0};  // workers running a job
    int active_ = 0;            // workers claiming or running a job; guarded by mutex_
    const std::string node_;  // this pool's name in the store's list of workers
};

}  // namespace web
