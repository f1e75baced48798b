#pragma once

// The real glimmerscan-web run as a child process on a free loopback port for one test,
// and small helpers to talk to it.

#include <algorithm>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "test_support.hpp"

namespace web_test {

using nlohmann::json;
namespace fs = std::filesystem;
namespace ts = testing_support;

inline std::string web_bin() { return GLIMMERSCAN_WEB_BIN; }

class WebService {
public:
    // Starts the service on `data_dir` with the real analyzer; `args` come last and may
    // override the defaults (e.g. another --analyzer). `env` is added to its environment.
    explicit WebService(const fs::path& data_dir, const std::vector<std::string>& args = {},
                        const ts::ChildProcess::Env& env = {}) {
        // A service refusing an upload may close the connection while a test is still
        // sending it; the library's send then fails with EPIPE, which must not end the test
        // by a signal instead (curl, under the client, does the same).
        ::signal(SIGPIPE, SIG_IGN);
        std::vector<std::string> argv = {web_bin(), "--listen", "127.0.0.1:0", "--data-dir", data_dir.string(),
                                         "--analyzer", ts::glimmerscan_bin()};
        if (testing_support::sanitized_build()) {
            argv.insert(argv.end(), {"--memory-limit-mb", "0"});
        }
        argv.insert(argv.end(), args.begin(), args.end());
        process_ = std::make_unique<ts::ChildProcess>(argv, env);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const std::string marker = "listening on ";
        for (;;) {
            const std::string out = process_->out();
            // A worker node serves no HTTP.
            if (out.find("worker ready\n") != std::string::npos) {
                return;
            }
            const std::size_t at = out.find(marker);
            if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
                url_ = out.substr(at + marker.size(), out.find('\n', at) - at - marker.size());
                break;
            }
            if (std::chrono::steady_clock::now() > deadline || !alive()) {
                const std::string err = process_->err();
                process_.reset();
                throw std::runtime_error("glimmerscan-web did not start: " + err);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
    }

    WebService(const WebService&) = delete;
    WebService& operator=(const WebService&) = delete;

    const std::string& url() const { return url_; }
    int port() const { return port_; }
    pid_t pid() const { return process_ ? process_->pid() : -1; }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(10);
        c.set_read_timeout(60);
        c.set_write_timeout(60);
        return c;
    }

    // SIGKILL, as a crash or power loss would end it.
    void kill_hard() {
        process_->send(SIGKILL);
        process_->wait();
    }

    // SIGTERM and wait: the exit status (128 + signal when it ended by a signal).
    int terminate() {
        process_->send(SIGTERM);
        return process_->wait().shell_status();
    }

    std::string err() const { return process_->err(); }
    std::string out() const { return process_->out(); }

private:
    bool alive() const { return ::kill(process_->pid(), 0) == 0 && !zombie(process_->pid()); }
    static bool zombie(pid_t pid) {
        const std::string stat = ts::read_file("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
    }

    std::unique_ptr<ts::ChildProcess> process_;
    std::string url_;
    int port_ = 0;
};

// True while a process exists and has not ended (a zombie counts as ended).
inline bool process_running(pid_t pid) {
    if (::kill(pid, 0) != 0) {
        return false;
    }
    const std::string stat = ts::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

inline json get_json(const WebService& service, const std::string& path, int* status = nullptr) {
    httplib::Client c = service.client();
    const auto res = c.Get(path);
    if (!res) {
        throw std::runtime_error("GET " + path + " failed");
    }
    if (status != nullptr) {
        *status = res->status;
    }
    return json::parse(res->body);
}

// Polls a job until `until` holds for its document or the time is up; returns the last one.
template <typename Until>
json wait_for_job(const WebService& service, const std::string& id, Until until,
                  std::chrono::seconds limit = std::chrono::seconds(180)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    json job;
    for (;;) {
        job = get_json(service, "/api/jobs/" + id);
        if (until(job) || std::chrono::steady_clock::now() > deadline) {
            return job;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

inline bool ended(const json& job) {
    const std::string status = job.value("status", "");
    return status == "done" || status == "failed";
}

inline json wait_until_ended(const WebService& service, const std::string& id) {
    return wait_for_job(service, id, ended);
}

// Waits up to `limit` for a file to hold something (e.g. a pid an analyzer wrote when it
// started); true when it does.
inline bool wait_for_content(const fs::path& file, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(file) || ts::read_file(file).empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// One part of a submission.
inline httplib::MultipartFormData part(const std::string& name, const std::string& content,
                                       const std::string& filename = "") {
    return httplib::MultipartFormData{name, content, filename, filename.empty() ? "" : "application/octet-stream"};
}

// Everything below `dir`, as paths relative to it, sorted.
inline std::vector<std::string> tree(const fs::path& dir) {
    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        entries.push_back(fs::relative(e.path(), dir).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Every file and directory below the data directory's jobs/ and incoming/: what jobs keep
// and what submissions being received and analyses running leave.
inline std::vector<std::string> job_files(const fs::path& data_dir) {
    std::vector<std::string> files = tree(data_dir / "jobs");
    for (const std::string& incoming : tree(data_dir / "incoming")) {
        files.push_back("incoming/" + incoming);
    }
    return files;
}

// The same without what a job keeps until it is deleted (its directory, uploads and
// report): the leftovers of analyses and submissions.
inline std::vector<std::string> leftover_files(const fs::path& data_dir) {
    std::vector<std::string> left;
    for (const std::string& entry : job_files(data_dir)) {
        const std::size_t slash = entry.find('/');
        const std::string rest = slash == std::string::npos ? "" : entry.substr(slash + 1);
        const bool kept = entry.rfind("incoming/", 0) != 0 &&
                          (slash == std::string::npos || rest == "report.html" || rest == "uploads" ||
                           rest.rfind("uploads/", 0) == 0);
        if (!kept) {
            left.push_back(entry);
        }
    }
    return left;
}

// Those once the service has tidied up after jobs that ended: it removes an analysis's
// working directory just after recording its end. Waits up to 10 s for nothing to be left.
inline std::vector<std::string> job_files_after_end(const fs::path& data_dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> files = leftover_files(data_dir);
    while (!files.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        files = leftover_files(data_dir);
    }
    return files;
}

// A program that stands in for the analyzer: a shell script with `body`. "$REAL" in the
// body is the real analyzer.
inline fs::path analyzer_script(const fs::path& dir, const std::string& name, const std::string& body) {
    const fs::path path = dir / name;
    ts::write_file(path, "#!/bin/sh\nREAL='" + ts::glimmerscan_bin() + "'\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

}  // namespace web_test
