#include "web/web_main.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <thread>

#include "job_service.hpp"
#include "service_log.hpp"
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
    // Stop signals are taken by one thread with sigwait; every thread started from here on
    // inherits the blocked mask. A peer closing its connection must not end the service.
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    try {
        JobService service(line.options);
        log_line(service.description());
        if (service.url().empty()) {
            std::cout << "glimmerscan-web worker ready" << std::endl;
        } else {
            std::cout << "glimmerscan-web listening on " << service.url() << std::endl;
        }
        std::thread waiter([&service, signals] {
            int sig = 0;
            sigwait(&signals, &sig);
            service.stop();
        });
        service.run();
        // Ends the waiter when the server stopped for another reason.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    } catch (const std::exception& e) {
        log_line(e.what());
        return exit_failure;
    }
    return exit_ok;
}

}  // namespace web
