#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "jobs/analyzer_process.hpp"
#include "store/data_dir.hpp"
#include "web/job_record.hpp"
#include "web/job_store.hpp"

namespace web {

struct RunSettings {
    std::filesystem::path analyzer;
    ProcessLimits limits;
    std::chrono::milliseconds lease{30000};  // a claim lasts this long unless renewed
};

// Runs one claimed job: builds its private working directory with the uploads, runs the
// analyzer there as a child process while renewing the job's lease, records the outcome
// with the report in the store and removes the working directory. A run that the service
// breaks off puts the job back in the queue; a run whose lease was lost (the job went to
// another worker) is stopped and leaves the job alone.
class JobRunner {
public:
    // Asked while a job runs: `stopping` once the service is shutting down, `abandon` once
    // running analyses must stop now.
    struct Shutdown {
        std::function<bool()> stopping;
        std::function<bool()> abandon;
    };

    JobRunner(JobStore& store, const DataDir& dirs, RunSettings settings);

    void run(const JobRecord& job, const Shutdown& shutdown);

private:
    JobOutcome analyse(const JobRecord& job, const std::filesystem::path& work,
                       const Shutdown& shutdown, bool& abandoned);

    JobStore& store_;
    const DataDir& dirs_;
    RunSettings settings_;
};

}  // namespace web
