#pragma once

// The scriptable job service (tools/job_service_stub.py) run as a child process
// on 127.0.0.1 for one test, plus helpers to run the real client against it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

extern char** environ;

namespace client_test {

using nlohmann::json;
namespace fs = std::filesystem;
namespace ts = testing_support;

// Starts the stub with `script` on a free port and stops it (kill + wait) on
// destruction. `load` switches to another script and empties the request log.
class JobService {
public:
    explicit JobService(const json& script = json::object()) {
        ts::write_file(dir_ / "script.json", script.dump());
        log_ = dir_ / "requests.jsonl";
        int fds[2];
        if (::pipe(fds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::vector<std::string> argv = {
            "python3", (ts::source_dir() / "tools" / "job_service_stub.py").string(),
            "--port",  "0",
            "--script", (dir_ / "script.json").string(),
            "--log",   log_.string()};
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        const int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            throw std::runtime_error("cannot start python3");
        }
        out_fd_ = fds[0];
        url_ = read_line();
        if (url_.rfind("http://127.0.0.1:", 0) != 0) {
            stop();
            throw std::runtime_error("job service stub did not start: '" + url_ + "'");
        }
    }

    ~JobService() { stop(); }

    // Answers from `script` from now on, as if the service had just started.
    void load(const json& script) {
        ts::write_file(dir_ / "script.json", script.dump());
        ::kill(pid_, SIGHUP);
        const std::string ack = read_line();
        if (ack != "reloaded") {
            throw std::runtime_error("job service stub did not reload: '" + ack + "'");
        }
    }
    JobService(const JobService&) = delete;
    JobService& operator=(const JobService&) = delete;

    // Base URL without a trailing slash, e.g. http://127.0.0.1:41234
    const std::string& url() const { return url_; }

    // The requests received so far, oldest first.
    std::vector<json> requests() const {
        std::vector<json> result;
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty()) {
                result.push_back(json::parse(line));
            }
        }
        return result;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        if (out_fd_ >= 0) {
            ::close(out_fd_);
            out_fd_ = -1;
        }
    }

private:
    std::string read_line() {
        std::string line;
        char c = 0;
        for (;;) {
            pollfd p{out_fd_, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) {
                return line;  // gave up waiting
            }
            if (::read(out_fd_, &c, 1) != 1 || c == '\n') {
                return line;
            }
            line += c;
        }
    }

    ts::TempDir dir_;
    fs::path log_;
    pid_t pid_ = -1;
    int out_fd_ = -1;  // the stub's standard output
    std::string url_;
};

// One scripted answer of the stub.
inline json answer(const json& body_json, int status = 200) {
    return json{{"status", status}, {"json", body_json}};
}
inline json raw_answer(const std::string& body, int status = 200) {
    return json{{"status", status}, {"body", body}};
}

inline std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Paths of the requests in order, e.g. "GET /api/health".
inline std::vector<std::string> request_lines(const std::vector<json>& requests) {
    std::vector<std::string> lines;
    for (const json& r : requests) {
        lines.push_back(r.at("method").get<std::string>() + " " + r.at("path").get<std::string>());
    }
    return lines;
}

// Runs the real client with `args` in `cwd`.
inline ts::CommandResult run_client(std::vector<std::string> args, const fs::path& cwd = {}) {
    args.insert(args.begin(), ts::client_bin());
    return ts::run_command(args, cwd);
}

}  // namespace client_test
