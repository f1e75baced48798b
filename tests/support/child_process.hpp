#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A program started in the background (no shell), with extra environment variables and
// its output streams captured in files. A child still running at destruction is killed
// and reaped.
class ChildProcess {
public:
    using Env = std::vector<std::pair<std::string, std::string>>;

    ChildProcess(const std::vector<std::string>& argv, const Env& extra_env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void send(int sig) const;

    struct Exit {
        bool signaled = false;  // ended by a signal (then `code` is the signal number)
        int code = -1;
        int shell_status() const { return signaled ? 128 + code : code; }
    };
    // Waits for the end of the program; the streams are read afterwards.
    Exit wait();

    std::string out() const;
    std::string err() const;

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

}  // namespace testing_support
