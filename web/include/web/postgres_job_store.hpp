#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "web/job_store.hpp"

namespace web {

struct PostgresSettings {
    // postgresql://... as libpq takes it; what it leaves out comes from the PG* variables.
    std::string url;
    // How long a call keeps trying while the database cannot be reached (a restart, a
    // network outage) before it fails with StoreError.
    std::chrono::milliseconds retry{std::chrono::seconds(30)};
};

// The store that many processes on many machines share: jobs, queue, uploads and reports
// in one PostgreSQL database. Opening it creates or updates the schema (safe when several
// processes start at once). Lost connections are replaced; calls wait for a restarting
// server. No message it gives holds the URL or a password.
std::unique_ptr<JobStore> open_postgres_job_store(const PostgresSettings& settings);

// The database a URL names, for logs: postgresql://user@host:port/dbname with no password
// and no other parameters. Parts the URL leaves out are shown as the PG* variables or
// libpq's defaults give them.
std::string database_label(const std::string& url);

// True when the URL itself holds a password (which the process list shows to everyone).
bool url_holds_password(const std::string& url);

}  // namespace web
