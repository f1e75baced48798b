#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace web {

struct ProcessLimits {
    std::chrono::milliseconds wall_clock{0};  // killed after this; 0: no limit
    uint64_t address_space_bytes = 0;          // RLIMIT_AS of the child; 0: no limit
};

struct ProcessEnd {
    enum class How { Exited, Signaled, TimedOut, Abandoned };
    How how = How::Exited;
    int code = 0;  // exit status, or the signal that ended it
};

// Runs a program as a child process and waits for its end: argv array, no shell; its own
// process group, killed with the service; working directory `cwd`; standard input from
// /dev/null, standard output and error to `output_file`; the limits above; environment
// of the service with `env` set on top. `abandon` is asked while waiting: when it says so
// the child is killed and the run ends as Abandoned.
ProcessEnd run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                       const std::filesystem::path& output_file,
                       const std::vector<std::pair<std::string, std::string>>& env,
                       const ProcessLimits& limits, const std::function<bool()>& abandon);

}  // namespace web
