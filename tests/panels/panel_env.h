#pragma once
// Panel tests: the headless panel frames with recorded commands behind the
// controls, and for the tests that need a real controller, a home folder of
// its own (so config.ini and the installation folder are private) and a
// server address at a closed loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "core/launcher.h"
#include "tests/panels/panel_frame.h"
#include "tests/support/recorded_commands.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

// "http://127.0.0.1:PORT" for a port nothing listens on.
std::string closedLoopbackUrl();

class PanelTest : public ::testing::Test {
protected:
    // Waits up to `limit` for `done`, looking every 10 ms.
    static bool waitFor(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    std::filesystem::path configFile() const { return home.path() / ".config" / "OndrelLauncher" / "config.ini"; }

    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path().c_str()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv dataEnv{"XDG_DATA_HOME", nullptr};
    ScopedEnv serverEnv{"ONDREL_SERVER", closedLoopbackUrl().c_str()};
    RecordedCommands commands;
    PanelFrame panel;
};

}  // namespace ondrel
