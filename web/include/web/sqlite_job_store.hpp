#pragma once

#include <filesystem>
#include <memory>

#include "web/job_store.hpp"

namespace web {

// The embedded default store, below the data directory `dir`: one SQLite database file
// (jobs.sqlite, created when missing), written ahead-logged and synced, so a job the
// service has acknowledged survives a crash; the uploads and reports as files in jobs/.
// One process at a time: opening it treats every running job as interrupted.
std::unique_ptr<JobStore> open_sqlite_job_store(const std::filesystem::path& dir);

}  // namespace web
