// The controller's snapshot: what one copy holds after a real start-up, the
// verification share, and commands from the window's thread while the worker
// runs (also under ThreadSanitizer): every copy is whole and every command is
// safe at any moment.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/controller/launcher.h"
#include "storage/sha256.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/manifest_json.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/unchecked_hooks.h"

namespace ondrel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A private home, a test server with a game of `files`, and a controller
// set up to install it under home/games.
class Snapshot : public ::testing::Test {
protected:
    Snapshot() { server.answerPrefix(kDownloadPrefix, Answer::folder(served.path())); }

    void serveGame(const std::vector<std::pair<std::string, std::string>>& files) {
        manifest.slug = "demo";
        manifest.name = "Demo Game";
        manifest.launch = "bin/demo";
        for (const auto& [rel, content] : files) {
            writeFile(served.path() / rel, content);
            manifest.files.push_back({rel, content.size(), sha256Hex(content)});
            manifest.totalSize += content.size();
        }
        server.answer(kManifestPath, Answer::text(manifestJson(manifest)));
    }

    Launcher& controller() {
        if (!launcher) {
            Settings settings;
            settings.serverUrl = server.url();
            settings.supportLink = "https://example.test/help";
            settings.installDir = home.path() / "games";
            settings.closeOnLaunch = false;
            LauncherHooks hooks = uncheckedHooks();
            hooks.availableSpace = [](const fs::path&) -> std::optional<uint64_t> { return 1234ull << 30; };
            launcher = std::make_unique<Launcher>(settings, hooks);
        }
        return *launcher;
    }

    PrivateHome home;
    TempDir served;
    TestServer server;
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
    for (const Case& c : cases)
        EXPECT_EQ(verifyFraction(c.hashed, c.toHash), c.fraction) << c.hashed << "/" << c.toHash;
}

// What no single copy may show: a state with the wrong kind of message, or
// counters that contradict each other.
void expectWhole(const LauncherView& v, int& broken) {
    const bool busy = v.state == LauncherState::Connecting || v.state == LauncherState::Verifying ||
                      v.state == LauncherState::Downloading;
    if (busy && v.failure) ++broken;
    if (v.state == LauncherState::Error && !v.failure) ++broken;
    if (v.state == LauncherState::Ready && v.pendingFiles != 0) ++broken;
    if (v.pendingFiles > v.fileCount || v.verifyFraction > 1.0) ++broken;
}

// The window's thread calls commands while the worker verifies and
// downloads: pause, close-after-start, a new folder while verifying. Every
// snapshot in between is whole, and each command lands.
TEST_F(Snapshot, CommandsFromTheWindowWhileATaskRuns) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 40; ++i)
        files.push_back({"data/f" + std::to_string(i) + ".bin", std::string(500000, static_cast<char>('a' + i % 26))});
    serveGame(files);
    server.setRateLimit(4000000);
    Launcher& l = controller();
    int broken = 0;
    auto watch = [&](auto done) {
        return waitFor([&] {
            const LauncherView v = l.snapshot();
            expectWhole(v, broken);
            return done(v);
        });
    };

    // Close-after-start, flipped to and fro while the start-up runs.
    l.autoStart();
    for (int i = 0; i < 20; ++i) l.setCloseOnLaunch(i % 2 == 0);
    EXPECT_FALSE(l.snapshot().closeOnLaunch);
    ASSERT_TRUE(watch([](const LauncherView& v) { return v.state == LauncherState::NeedsDownload; }));

    // Pause a running download.
    l.startDownload();
    ASSERT_TRUE(watch([](const LauncherView& v) { return v.downloadedBytes > 300000; }));
    l.pause();
    ASSERT_TRUE(watch([](const LauncherView& v) { return v.state == LauncherState::NeedsDownload; }));
    EXPECT_TRUE(l.snapshot().interrupted);

    // A new folder while verifying a fully installed game: the check of the
    // old folder gives way to the new one, which has nothing yet.
    server.setRateLimit(0);
    l.startDownload();
    ASSERT_TRUE(watch([](const LauncherView& v) { return v.state == LauncherState::Ready; }));
    l.recheck(true);
    const fs::path other = home.path() / "other games";
    l.applyInstallDir(other.string());
    ASSERT_TRUE(watch([](const LauncherView& v) { return v.state == LauncherState::NeedsDownload; }));
    const LauncherView after = l.snapshot();
    EXPECT_EQ(after.gameFolder, (other / "demo").string());
    EXPECT_EQ(after.pendingFiles, files.size());
    EXPECT_FALSE(after.installed);
    EXPECT_TRUE(fs::is_regular_file(other / "demo" / ".ondrel_state"));
    EXPECT_EQ(broken, 0);
}

}  // namespace

}  // namespace ondrel
