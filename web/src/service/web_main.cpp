#include "web/web_main.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

#include "common/service_log.hpp"
#include "run/quiet_libraries.hpp"
#include "service/job_service.hpp"
#include "web/service_options.hpp"

namespace web {

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 2;

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Takes the stop signals on a thread of its own from before the service exists: opening
// the job database may keep trying for a while, and a stop must not wait for that. A signal
// before the service has started ends the process at once (nothing runs yet that could be
// lost); while it runs, it stops the service; once it is over, it is ignored.
class StopSignalWaiter {
public:
    explicit StopSignalWaiter(const sigset_t& signals) : thread_([this, signals] { wait(signals); }) {}

    ~StopSignalWaiter() {
        {
            const std::lock_guard<std::mutex> lock(guard_);
            over_ = true;
            service_ = nullptr;
        }
        pthread_kill(thread_.native_handle(), SIGTERM);
        thread_.join();
    }

    StopSignalWaiter(const StopSignalWaiter&) = delete;
    StopSignalWaiter& operator=(const StopSignalWaiter&) = delete;

    // The service a signal stops from now on; nullptr once it is over.
    void follow(JobService* service) {
        const std::lock_guard<std::mutex> lock(guard_);
        service_ = service;
        over_ = service == nullptr;
    }

private:
    void wait(const sigset_t& signals) {
        int sig = 0;
        sigwait(&signals, &sig);
        const std::lock_guard<std::mutex> lock(guard_);
        if (over_) {
            return;
        }
        if (service_ == nullptr) {
            log_line("stopped by a signal before the service started");
            std::_Exit(exit_ok);
        }
        service_->stop();
    }

    std::mutex guard_;
    JobService* service_ = nullptr;
    bool over_ = false;
    std::thread thread_;
};

// Tells the waiter of the service for the scope's lifetime.
class FollowedService {
public:
    FollowedService(StopSignalWaiter& waiter, JobService& service) : waiter_(waiter) { waiter_.follow(&service); }
    ~FollowedService() { waiter_.follow(nullptr); }
    FollowedService(const FollowedService&) = delete;
    FollowedService& operator=(const FollowedService&) = delete;

private:
    StopSignalWaiter& waiter_;
};

}  // namespace

int run_web_main(int argc, char** argv) {
    CommandLine line;
    try {
        line = parse_command_line(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "glimmerscan-web: " << e.what() << "\n";
        return exit_failure;
    }
    if (line.help) {
        std::cout << *line.help << "\n";
        return exit_ok;
    }
    // Uploads are opened with the analyzer's video reader; its libraries' own complaints
    // about a damaged file would only clutter the log (the refusal says it). Before any
    // thread starts: it sets environment variables.
    app::quiet_libraries();
    // Stop signals are taken by one thread with sigwait; every thread started from here on
    // inherits the blocked mask. A peer closing its connection must not end the service.
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        StopSignalWaiter waiter(signals);
        JobService service(line.options);
        const FollowedService followed(waiter, service);
        log_line(service.description());
        if (service.url().empty()) {
            std::cout << "glimmerscan-web worker ready" << std::endl;
        } else {
            std::cout << "glimmerscan-web listening on " << service.url() << std::endl;
        }
        service.run();
    } catch (const std::exception& e) {
        log_line(e.what());
        return exit_failure;
    }
    return exit_ok;
}

}  // namespace web
