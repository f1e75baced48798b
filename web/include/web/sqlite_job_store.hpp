#pragma once

#include <filesystem>
#include <memory>

#include "web/job_store.hpp"

namespace web {

// The embedded default store: one SQLite database file (created when missing), written
// ahead-logged and synced, so a job the service has acknowledged survives a crash.
std::unique_ptr<JobStore> open_sqlite_job_store(const std::filesystem::path& file);

}  // namespace web
