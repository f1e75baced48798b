#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace web {

// What one process does: take submissions and answer requests (api), run analyses
// (worker), or both (all).
enum class Role { All, Api, Worker };

// Settings of one glimmerscan-web process, from its command line.
struct ServiceOptions {
    Role role = Role::All;
    // A PostgreSQL connection URL, shared by every process of one service; none: the
    // embedded SQLite store in the data directory.
    std::optional<std::string> database;
    int lease_seconds = 30;                      // a worker's claim on a job, renewed while it runs
    std::string host = "127.0.0.1";  // loopback unless told otherwise
    int port = 8765;                 // 0: any free port (printed at start)
    std::filesystem::path data_dir = "glimmerscan-web-data";
    int workers = 2;                             // analyses at once
    uint64_t max_upload_bytes = 1ULL << 30;      // whole request body of one submission
    int max_files = 10000;                       // files in one submission
    int max_queued = 1000;                       // jobs waiting before submissions are refused
    int job_timeout_seconds = 1800;              // wall clock of one analysis
    uint64_t memory_limit_mb = 4096;             // address space of one analysis; 0: none
    int max_attempts = 3;                        // runs of a job the service was stopped during
    double keep_days = 30;                       // finished jobs are removed after; 0: kept
    int shutdown_grace_seconds = 20;             // running analyses may finish on SIGTERM
    int http_threads = 16;
    std::optional<std::filesystem::path> config; // step configuration for jobs sent without one
    std::optional<std::filesystem::path> analyzer;
};

// The parsed command line, or the help text to print when --help was given.
struct CommandLine {
    ServiceOptions options;
    std::optional<std::string> help;
};

// Throws std::invalid_argument with a message naming the option on a bad command line.
CommandLine parse_command_line(int argc, const char* const* argv);

// "HOST:PORT", "[IPV6]:PORT" or ":PORT" (loopback). Throws std::invalid_argument.
void parse_listen_address(const std::string& text, std::string& host, int& port);

}  // namespace web
