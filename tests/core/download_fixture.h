#pragma once
// The transfer fixture (tests/core/transfer/transfer_fixture.h) and a
// controller with the same hooks (and the change notice a test set), made
// on first use, for tests of whole runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/controller/launcher.h"
#include "storage/sha256.h"
#include "tests/core/transfer/transfer_fixture.h"
#include "tests/support/manifest_json.h"
#include "tests/support/private_home.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/unchecked_hooks.h"
#include "ui/texts.h"

namespace ondrel {

class DownloadFixture : public TransferFixture {
protected:
    // The controller, made on first use with this fixture's hooks and server.
    Launcher& controller() {
        if (!launcherOwner) {
            Settings settings;
            settings.serverUrl = server.url();
            settings.installDir = home.path() / "Games";
            launcherOwner = std::make_unique<Launcher>(settings, hooks, onChange);
        }
        return *launcherOwner;
    }

    ChangeNotice onChange;  // the controller's, set before its first use
    // Last: its worker is joined before anything above goes away.
    std::unique_ptr<Launcher> launcherOwner;
};

}  // namespace ondrel
