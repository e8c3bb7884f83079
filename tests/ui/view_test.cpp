// The controller's snapshot: what one copy holds after a real start-up, and
// the verification share.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/launcher.h"
#include "storage/sha256.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/loopback_server.h"
#include "tests/support/manifest_json.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A private home, a loopback server with a game of `files`, and a controller
// set up to install it under home/games.
class Snapshot : public ::testing::Test {
protected:
    void serveGame(const std::vector<std::pair<std::string, std::string>>& files) {
        manifest.slug = "demo";
        manifest.name = "Demo Game";
        manifest.launch = "bin/demo";
        for (const auto& [rel, content] : files) {
            writeFile(served.path() / rel, content);
            manifest.files.push_back({rel, content.size(), sha256Hex(content)});
            manifest.totalSize += content.size();
        }
        server.setBody("/api/manifest", manifestJson(manifest));
    }

    Launcher& controller() {
        if (!launcher) {
            Settings settings;
            settings.serverUrl = server.url();
            settings.supportLink = "https://example.test/help";
            settings.installDir = home.path() / "games";
            settings.closeOnLaunch = false;
            LauncherHooks hooks;
            hooks.availableSpace = [](const fs::path&) -> std::optional<uint64_t> { return 1234ull << 30; };
            launcher = std::make_unique<Launcher>(settings, hooks);
        }
        return *launcher;
    }

    TempDir home;
    ScopedEnv homeVar{"HOME", home.path().c_str()};
    ScopedEnv configVar{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv dataVar{"XDG_DATA_HOME", nullptr};
    TempDir served;
    LoopbackServer server{served.path()};
    GameManifest manifest;
    std::unique_ptr<Launcher> launcher;  // last: goes before the server
};

TEST_F(Snapshot, CopiesWhatTheStartUpFound) {
    serveGame({{"bin/demo", "program"}, {"data/a.pak", std::string(3000, 'a')}, {"data/b.pak", "bb"}});
    writeFile(home.path() / "games/demo/bin/demo", "program");
    Launcher& l = controller();
    l.autoStart();
    ASSERT_EQ(settle(l), LauncherState::NeedsDownload);

    const LauncherView v = l.snapshot();
    EXPECT_EQ(v.state, LauncherState::NeedsDownload);
    EXPECT_FALSE(v.failure);
    EXPECT_EQ(v.currentFile, "");
    EXPECT_EQ(v.installDir, (home.path() / "games").string());
    EXPECT_EQ(v.gameFolder, (home.path() / "games/demo").string());
    EXPECT_EQ(v.serverUrl, server.url());
    EXPECT_EQ(v.supportLink, "https://example.test/help");
    EXPECT_EQ(v.gameName, "Demo Game");
    EXPECT_EQ(v.gameSlug, "demo");
    EXPECT_EQ(v.fileCount, 3u);
    EXPECT_EQ(v.totalBytes, 3009u);
    EXPECT_EQ(v.pendingFiles, 2u);
    EXPECT_EQ(v.pendingBytes, 3002u);
    EXPECT_EQ(v.downloadedBytes, 0u);
    EXPECT_EQ(v.freeBytes, 1234ull << 30);
    EXPECT_EQ(v.speed, 0.0);
    EXPECT_EQ(v.verifyFraction, 1.0);  // the program was read whole
    EXPECT_TRUE(v.installed);
    EXPECT_FALSE(v.interrupted);
    EXPECT_FALSE(v.closeOnLaunch);
}

TEST(VerifyFraction, Edges) {
    struct Case {
        uint64_t hashed, toHash;
        double fraction;
    };
    const Case cases[] = {{0, 0, 0.0}, {10, 0, 0.0}, {0, 10, 0.0}, {5, 10, 0.5}, {10, 10, 1.0}, {30, 10, 1.0}};
    for (const Case& c : cases) EXPECT_EQ(verifyFraction(c.hashed, c.toHash), c.fraction) << c.hashed << "/" << c.toHash;
}

}  // namespace
