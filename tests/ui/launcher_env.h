#pragma once
// A Launcher whose settings come from an empty temporary home and whose
// server address points at a closed loopback port.
#include "core/launcher.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

struct LauncherEnv {
    TempDir home;
    ScopedEnv homeVar{"HOME", home.path().c_str()};
    ScopedEnv configVar{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv dataVar{"XDG_DATA_HOME", nullptr};
    ScopedEnv serverVar{"ONDREL_SERVER", "http://127.0.0.1:9"};
    Launcher launcher;
};

}  // namespace ondrel
