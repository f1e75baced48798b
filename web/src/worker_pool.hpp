#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "job_runner.hpp"
#include "web/job_store.hpp"

namespace web {

// A fixed number of threads that take queued jobs from the store, oldest first, and run
// them one at a time each; so at most `workers` analyses run at once.
class WorkerPool {
public:
    WorkerPool(int workers, JobStore& store, JobRunner& runner);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void start();
    // A job was queued: wake an idle worker.
    void notify();
    // No new job is started; running analyses may finish for `grace`, then they are
    // stopped and their jobs queued again. Returns when every worker has ended.
    void stop(std::chrono::seconds grace);

    int size() const { return workers_; }
    int busy() const { return busy_.load(); }

private:
    void work();

    const int workers_;
    JobStore& store_;
    JobRunner& runner_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    uint64_t generation_ = 0;  // counts notify() calls; guarded by mutex_
    bool stopping_ = false;    // guarded by mutex_
    std::atomic<bool> stopping_flag_{false};  // stopping_, readable without the lock
    std::atomic<bool> abandon_{false};
    JobRunner::Shutdown shutdown_;
    std::atomic<int> busy_{0};
};

}  // namespace web
