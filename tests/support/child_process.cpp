/*
 * Starts a program with posix_spawn and no shell. It gets the parent's environment, with the
 * chosen variables replaced or added, stdin from /dev/null, and stdout and stderr written to files
 * in a fresh private temporary directory. The constructor spawns at once. wait reaps the child and
 * records how it ended, after which out and err read the files. pid_ is -1 once the child is
 * reaped or failed to start, so send and wait then do nothing. The destructor kills and reaps a
 * child still running, then removes the directory.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "test_support.hpp"

extern char** environ;

namespace testing_support {

namespace {

std::filesystem::path make_private_dir() {
    // mkdtemp replaces the XXXXXX in place, so the string's own buffer is passed writable; the
    // directory is created with mode 0700.
    std::string pattern = (std::filesystem::temp_directory_path() / "child-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Env& extra_env)
    : dir_(make_private_dir()) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : extra_env) {
            // An inherited entry is dropped when it begins with any extra name followed by '=':
            // PATH=... goes when PATH is in extra_env, but PATHX=... stays.
            replaced = replaced || entry.rfind(name + "=", 0) == 0;
        }
        if (!replaced) {
            env_text.push_back(entry);
        }
    }
    for (const auto& [name, value] : extra_env) {
        env_text.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& e : env_text) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // argv is copied because posix_spawn takes non-const char*; argp and envp point into args and
    // env_text, which live until the call returns.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);

    const std::string out = (dir_ / "out").string();
    const std::string err = (dir_ / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child starts with default signal actions, whatever the test runner set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn (not posix_spawnp) does no PATH search, so argv[0] must be the program's file
    // path.
    const int rc = ::posix_spawn(&pid_, argp[0], &actions, &attr, argp.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // wait resets pid_, so the child is reaped exactly once.
        wait();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void ChildProcess::send(int sig) const {
    if (pid_ > 0) {
        ::kill(pid_, sig);
    }
}

ChildProcess::Exit ChildProcess::wait() {
    Exit result;
    if (pid_ <= 0) {
        return result;
    }
    int status = 0;
    // waitpid is retried while a signal interrupts it.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFSIGNALED(status)) {
        result.signaled = true;
        // A child ended by SIGKILL gives code 9, which shell_status turns into 128 + 9 = 137.
        result.code = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        result.code = WEXITSTATUS(status);
    }
    return result;
}

std::string ChildProcess::out() const { return read_file(dir_ / "out"); }
std::string ChildProcess::err() const { return read_file(dir_ / "err"); }

}  // namespace testing_support
