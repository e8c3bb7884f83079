#pragma once
// A Launcher whose settings come from an empty private home and whose
// server address points at a closed loopback port.
#include "core/launcher.h"
#include "tests/support/closed_port.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

struct LauncherEnv {
    PrivateHome home;
    ScopedEnv serverVar{"ONDREL_SERVER", closedPortUrl().c_str()};
    Launcher launcher;
};

}  // namespace ondrel
