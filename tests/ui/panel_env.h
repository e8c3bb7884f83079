#pragma once
// A real controller for panel tests: its own home folder (so config.ini and
// the installation folder are private), a server address at a closed
// loopback port, and the headless panel frames.
#include <gtest/gtest.h>

#include <string>

#include "core/launcher.h"
#include "tests/support/closed_port.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/ui/panel_frame.h"

namespace ondrel {

class PanelTest : public ::testing::Test {
protected:
    std::filesystem::path configFile() const { return home.configDir() / "OndrelLauncher" / "config.ini"; }

    PrivateHome home;
    ScopedEnv serverEnv{"ONDREL_SERVER", closedPortUrl().c_str()};
    Launcher launcher;
    PanelFrame panel;
};

}  // namespace ondrel
