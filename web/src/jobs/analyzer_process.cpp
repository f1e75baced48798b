/*
 * Starts a program with fork and execve and polls for its end, killing its whole process group on
 * timeout or when the caller's abandon check says so. Everything the child needs is built before
 * fork: the argument and environment arrays, the working directory text and the output descriptor.
 * After fork the child only resets its signals, limits and descriptors and then execs. The parent
 * closes its copy of the output descriptor and checks waitpid without blocking every 20 ms.
 */
#include "jobs/analyzer_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace web {

namespace {

constexpr auto poll_interval = std::chrono::milliseconds(20);

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : env) {
            // Matches the whole name followed by "=", so setting TMPDIR replaces TMPDIR=... but
            // leaves TMPDIRX=... in place. The new values are then appended at the end.
            replaced = replaced || entry.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced) {
            entries.push_back(entry);
        }
    }
    for (const auto& [name, value] : env) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

// The pointers point into texts, so texts must outlive the result and must not change size. The
// closing null is what execve expects at the end of both arrays.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& t : texts) {
        result.push_back(t.data());
    }
    result.push_back(nullptr);
    return result;
}

void write_text(int fd, const char* text) {
    ssize_t ignored = ::write(fd, text, std::strlen(text));
    (void)ignored;
}

// After fork, only async-signal-safe calls until exec.
[[noreturn]] void exec_child(pid_t parent, const char* program, char* const* argv, char* const* envp,
                             const char* cwd, int output_fd, const ProcessLimits& limits) {
    ::setpgid(0, 0);
    // Dies with the service, so a killed service leaves no analysis running on its own.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl, the child has already been reparented and no death signal
    // will come, so the child exits instead.
    if (::getppid() != parent) {
        ::_exit(127);
    }
    sigset_t none;
    // A blocked signal mask and ignored signals survive execve, so without this reset the analyzer
    // would inherit the service's.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (const int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(sig, &default_action, nullptr);
    }
    if (limits.address_space_bytes > 0) {
        const rlimit as{limits.address_space_bytes, limits.address_space_bytes};
        ::setrlimit(RLIMIT_AS, &as);
    }
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    // dup2 leaves the new descriptors without close-on-exec, so the output file stays open as 1
    // and 2 across exec even though output_fd itself is close-on-exec.
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(output_fd, 1) < 0 || ::dup2(output_fd, 2) < 0) {
        ::_exit(127);
    }
    // Sockets and files of the service stay with the service.
    if (::close_range(3, ~0U, 0) != 0) {
        // Used only when close_range reports an error.
        for (int fd = 3; fd < 65536; ++fd) {
            ::close(fd);
        }
    }
    if (::chdir(cwd) != 0) {
        write_text(2, "cannot enter the working directory\n");
        ::_exit(127);
    }
    ::execve(program, argv, envp);
    // execve returns only on failure. This message goes to descriptor 2, the output file, where
    // message_of can find it.
    write_text(2, "cannot start the analyzer program\n");
    ::_exit(127);
}

void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);  // in case it had not made its group yet
}

int wait_status(pid_t pid) {
    int status = 0;
    // Retries only on interruption; any other error returns the status as 0.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            break;
        }
    }
    return status;
}

}  // namespace

ProcessEnd run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                       const std::filesystem::path& output_file,
                       const std::vector<std::pair<std::string, std::string>>& env,
                       const ProcessLimits& limits, const std::function<bool()>& abandon) {
    if (argv.empty()) {
        throw std::invalid_argument("run_process: empty argument list");
    }
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = child_environment(env);
    std::vector<char*> arg_pointers = pointers(args);
    std::vector<char*> env_pointers = pointers(environment);
    const std::string cwd_text = cwd.string();
    // With O_CLOEXEC this descriptor closes on any exec, so only the child's duplicates reach the
    // analyzer.
    const int output_fd =
        ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (output_fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + output_file.string());
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        exec_child(parent, args[0].c_str(), arg_pointers.data(), env_pointers.data(), cwd_text.c_str(),
                   output_fd, limits);
    }
    // errno is saved first because close could overwrite it.
    const int fork_error = errno;
    ::close(output_fd);
    if (pid < 0) {
        throw std::system_error(fork_error, std::generic_category(), "cannot start " + args[0]);
    }

    const auto start = std::chrono::steady_clock::now();
    ProcessEnd end;
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child still runs, so the loop can check the clock and the
        // abandon check between waits.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFSIGNALED(status)) {
                end.how = ProcessEnd::How::Signaled;
                end.code = WTERMSIG(status);
            } else {
                end.how = ProcessEnd::How::Exited;
                end.code = WEXITSTATUS(status);
            }
            return end;
        }
        if (done < 0 && errno != EINTR) {
            throw std::system_error(errno, std::generic_category(), "waitpid");
        }
        // This is checked only after a wait found the child still running, so a child that ends in
        // time is reported by its own status.
        const bool timed_out = limits.wall_clock.count() > 0 &&
                               std::chrono::steady_clock::now() - start >= limits.wall_clock;
        if (timed_out || abandon()) {
            kill_group(pid);
            wait_status(pid);
            end.how = timed_out ? ProcessEnd::How::TimedOut : ProcessEnd::How::Abandoned;
            // Both cases report SIGKILL, the signal that was sent.
            end.code = SIGKILL;
            return end;
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

}  // namespace web
