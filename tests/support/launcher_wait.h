#pragma once
// Bounded waiting for tests whose work runs on the controller's worker
// thread, and the controller's answers read through its snapshot.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/launcher.h"
#include "ui/texts.h"

namespace ondrel {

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

inline LauncherState stateOf(const Launcher& launcher) {
    return launcher.snapshot().state;
}

// Waits (at most `limit`; sanitizer builds are slow) until the running task has
// left its busy states, and returns the state it is in then.
inline LauncherState settle(const Launcher& launcher,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
    waitFor([&] { return !isBusy(stateOf(launcher)); }, limit);
    return stateOf(launcher);
}

// The text the window shows for the controller's failure or notice.
inline std::string messageOf(const Launcher& launcher) {
    return describeFailure(launcher.snapshot().failure);
}

}  // namespace ondrel
