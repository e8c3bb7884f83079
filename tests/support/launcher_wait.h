#pragma once
// Bounded waiting for tests whose work runs on the controller's worker
// thread, and the controller's answers read through its snapshot.
#include <string>

#include "core/controller/launcher.h"
#include "tests/support/wait_for.h"
#include "ui/texts.h"

namespace ondrel {

inline bool isBusy(LauncherState state) {
    return state == LauncherState::Connecting || state == LauncherState::Verifying ||
           state == LauncherState::Downloading;
}

inline LauncherState stateOf(const Launcher& launcher) {
    return launcher.snapshot().state;
}

// Waits (bounded, as waitFor) until the running task has left its busy
// states, and returns the state it is in then.
inline LauncherState settle(const Launcher& launcher) {
    waitFor([&] { return !isBusy(stateOf(launcher)); });
    return stateOf(launcher);
}

// The text the window shows for the controller's failure or notice.
inline std::string messageOf(const Launcher& launcher) {
    return describeFailure(launcher.snapshot().failure);
}

}  // namespace ondrel
