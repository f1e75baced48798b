#include "run/signal_cleanup.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace app {

namespace {

// Everything the handler touches is fixed-size static storage written before arming: a
// signal handler may only make async-signal-safe calls (no allocation, no locks, no
// std::filesystem).
constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t signal_count = sizeof cleanup_signals / sizeof cleanup_signals[0];
constexpr char gone_suffix[] = ".gone";

enum State : int { Idle = 0, Armed = 1, Cleaning = 2 };

std::atomic<int> state{Idle};
char dir_path[PATH_MAX];
char gone_path[PATH_MAX + sizeof gone_suffix];
struct sigaction previous[signal_count];
bool installed[signal_count];

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

// The layout the kernel fills in for getdents64.
struct KernelDirent {
    unsigned long long ino;
    long long off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Unlinks every entry directly in `path` (the frame files; there are no subdirectories).
void unlink_entries(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    alignas(8) char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        for (long pos = 0; pos < n;) {
            const auto* entry = reinterpret_cast<const KernelDirent*>(buffer + pos);
            if (!is_dot_entry(entry->name)) {
                ::unlinkat(fd, entry->name, 0);
            }
            pos += entry->reclen;
        }
    }
    ::close(fd);
}

void remove_directory() {
    // Renaming first makes the old path vanish at once: a thread that is still writing
    // frames can no longer create files in the directory while it is emptied.
    const char* target = ::rename(dir_path, gone_path) == 0 ? gone_path : dir_path;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unlink_entries(target);
        if (::rmdir(target) == 0 || errno == ENOENT) {
            return;
        }
    }
}

[[noreturn]] void die_by(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::raise(sig);
    // The signal is blocked while its handler runs; unblocking delivers it now.
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + sig);
}

extern "C" void on_cleanup_signal(int sig) {
    const int saved_errno = errno;
    int expected = Armed;
    if (state.compare_exchange_strong(expected, Cleaning)) {
        remove_directory();
        die_by(sig);
    }
    if (expected == Cleaning) {
        // Another thread is removing the directory and will end the process.
        for (;;) {
            ::pause();
        }
    }
    errno = saved_errno;
    die_by(sig);
}

void install_handlers() {
    struct sigaction action {};
    action.sa_handler = &on_cleanup_signal;
    sigemptyset(&action.sa_mask);
    for (const int sig : cleanup_signals) {
        sigaddset(&action.sa_mask, sig);
    }
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < signal_count; ++i) {
        installed[i] = false;
        if (::sigaction(cleanup_signals[i], nullptr, &previous[i]) != 0 ||
            previous[i].sa_handler == SIG_IGN) {
            continue;  // e.g. started in the background with SIGINT ignored
        }
        installed[i] = ::sigaction(cleanup_signals[i], &action, nullptr) == 0;
    }
}

// Holds the cleanup signals on the calling thread while it lives.
class SignalHold {
public:
    SignalHold() {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : cleanup_signals) {
            sigaddset(&set, sig);
        }
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalHold() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t old_;
};

}  // namespace

void create_frame_directory_with_signal_cleanup(std::optional<FrameDirectory>& dir) {
    disarm_signal_cleanup();
    const SignalHold hold;
    dir.emplace();
    const std::string path = dir->path().string();
    if (path.size() >= sizeof dir_path) {
        return;  // cannot happen for a path the system created; the normal removal still runs
    }
    std::memcpy(dir_path, path.c_str(), path.size() + 1);
    std::memcpy(gone_path, path.c_str(), path.size());
    std::memcpy(gone_path + path.size(), gone_suffix, sizeof gone_suffix);
    state.store(Armed);
    install_handlers();
}

void disarm_signal_cleanup() {
    int expected = Armed;
    if (!state.compare_exchange_strong(expected, Idle)) {
        return;
    }
    for (std::size_t i = 0; i < signal_count; ++i) {
        if (installed[i]) {
            ::sigaction(cleanup_signals[i], &previous[i], nullptr);
            installed[i] = false;
        }
    }
}

}  // namespace app
