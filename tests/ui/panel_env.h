#pragma once
// Panel tests: the headless panel frames with recorded commands behind the
// controls, and for the tests that need a real controller, a home folder of
// its own (so config.ini and the installation folder are private) and a
// server address at a closed loopback port.
#include <gtest/gtest.h>

#include <string>

#include "core/controller/launcher.h"
#include "tests/support/closed_port.h"
#include "tests/support/private_home.h"
#include "tests/support/recorded_commands.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"
#include "tests/ui/panel_frame.h"

namespace ondrel {

class PanelTest : public ::testing::Test {
protected:
    std::filesystem::path configFile() const { return home.configDir() / "OndrelLauncher" / "config.ini"; }

    PrivateHome home;
    ScopedEnv serverEnv{"ONDREL_SERVER", closedPortUrl().c_str()};
    RecordedCommands commands;
    PanelFrame panel;
};

}  // namespace ondrel
