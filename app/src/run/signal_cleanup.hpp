#pragma once

#include <optional>

#include "sources/frame_directory.hpp"

namespace app {

// Creates the run's private frame directory in `dir` and arms the signal cleanup for it:
// from then on SIGINT, SIGTERM or SIGHUP removes the directory with every file in it and
// then ends the process by that same signal (so the parent sees the conventional status
// 128 + signal). The signals are held while the directory is created, so none can slip in
// between creating and arming. A signal that the process ignores stays ignored.
void create_frame_directory_with_signal_cleanup(std::optional<FrameDirectory>& dir);

// Disarms the cleanup and restores the previous signal actions. Safe to call when nothing
// is armed.
void disarm_signal_cleanup();

// Disarms on every way out of a scope; declare it after the frame directory so that it
// goes first.
class SignalCleanupScope {
public:
    SignalCleanupScope() = default;
    ~SignalCleanupScope() { disarm_signal_cleanup(); }
    SignalCleanupScope(const SignalCleanupScope&) = delete;
    SignalCleanupScope& operator=(const SignalCleanupScope&) = delete;
};

}  // namespace app
