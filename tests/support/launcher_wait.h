#pragma once
// Bounded waiting for tests whose work runs on the controller's worker thread.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/launcher.h"

// Polls `done` every 2 ms: true as soon as it holds, false once `limit` has passed.
inline bool waitFor(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

inline bool isBusy(LauncherState state) {
    return state == LauncherState::Connecting || state == LauncherState::Verifying ||
           state == LauncherState::Downloading;
}

// Waits (at most `limit`; sanitizer builds are slow) until the running task has
// left its busy states, and returns the state it is in then.
inline LauncherState settle(Launcher& launcher, std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
    waitFor([&] { return !isBusy(launcher.state.load()); }, limit);
    return launcher.state.load();
}

inline std::string messageOf(Launcher& launcher) {
    std::lock_guard<std::mutex> lock(launcher.mutex);
    return launcher.message;
}
