// The whole server side with the launcher core: publish a game, serve it
// with nginx on 127.0.0.1 from deploy/nginx.conf, install it with Launcher,
// and compare byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/controller/launcher.h"
#include "core/transfer/file_transfer.h"
#include "storage/install_layout.h"
#include "tests/deploy/nginx_instance.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/private_home.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unchecked_hooks.h"
#include "tools/publish/publisher.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

struct RoundTrip : ::testing::Test {
    TempDir temp;
    fs::path game = temp / "game";
    fs::path published = temp / "published";
    PrivateHome home;

    void makeGame() {
        writeFile(game / "start.sh", "#!/bin/sh\necho started\n");
        writeFile(game / "data/world.bin", randomBytes(3 * 1024 * 1024 + 333, 1));
        writeFile(game / "data/textures.pak", randomBytes(150 * 1024 + 7, 2));
        writeFile(game / "data/empty.cfg", "");
        writeFile(game / "Уровни/первый уровень.txt", "Первый уровень: дойди до выхода.\n");
        writeFile(game / "a/b/c/name with spaces, #hash & 100%.txt", "odd name");
    }

    void publish() {
        PublishOptions options;
        options.gameFolder = game;
        options.outDir = published;
        options.slug = "round-trip";
        options.name = "Круговой тест";
        options.launch = "start.sh";
        const PublishResult r = publishGame(options);
        ASSERT_TRUE(r.ok) << (r.problems.empty() ? "" : r.problems.front());
    }

    // Every file of the game folder is installed with the same bytes.
    void expectInstalledExactly(const fs::path& installed) {
        size_t compared = 0;
        for (const auto& entry : fs::recursive_directory_iterator(game)) {
            if (!entry.is_regular_file()) continue;
            const fs::path rel = fs::relative(entry.path(), game);
            ASSERT_TRUE(fs::is_regular_file(installed / rel)) << rel;
            EXPECT_EQ(fs::file_size(installed / rel), entry.file_size()) << rel;
            EXPECT_TRUE(readFile(installed / rel) == readFile(entry.path())) << rel << " differs";
            ++compared;
        }
        EXPECT_GE(compared, 5u);
    }
};

TEST_F(RoundTrip, PublishedGameInstallsByteExactAndUpdates) {
    makeGame();
    publish();
    NginxInstance nginx(temp / "nginx", published, "--plain");
    ASSERT_NE(nginx.port(), 0) << nginx.output();
    ScopedEnv server("ONDREL_SERVER", nginx.url().c_str());

    fs::path installed;
    {
        Settings settings;
        loadSettings(settings);
        installed = gameDir(settings.installDir, "round-trip");
        Launcher launcher;
        launcher.autoStart();
        ASSERT_EQ(settle(launcher), LauncherState::NeedsDownload) << messageOf(launcher);
        launcher.startDownload();
        ASSERT_EQ(settle(launcher), LauncherState::Ready) << messageOf(launcher);
    }
    expectInstalledExactly(installed);
    EXPECT_TRUE(fs::exists(installed / kDigestCacheName));

    // A new version: one file changed in place with the same size, one added,
    // one removed from the game. The launcher sees an update and installs it,
    // the changed file from its older copy: its block index and one block.
    std::string world = readFile(game / "data/world.bin");
    world[1234567] = static_cast<char>(world[1234567] ^ 0x5a);
    writeFile(game / "data/world.bin", world);
    fs::last_write_time(game / "data/world.bin",
                        fs::last_write_time(game / "data/world.bin") + std::chrono::seconds(3));
    writeFile(game / "data/patch-2.bin", randomBytes(70000, 3));
    fs::remove(game / "data/textures.pak");
    publish();
    {
        Launcher launcher;
        launcher.autoStart();
        ASSERT_EQ(settle(launcher), LauncherState::NeedsDownload) << messageOf(launcher);
        const uint64_t offered = launcher.snapshot().pendingBytes;
        EXPECT_GT(offered, 70000u + 65536u);
        EXPECT_LT(offered, 70000u + 65536u + 4096u);
        launcher.startDownload();
        ASSERT_EQ(settle(launcher), LauncherState::Ready) << messageOf(launcher);
    }
    expectInstalledExactly(installed);
}

// nginx's per-client limit answers 429, and the launcher's manifest request
// reports it with its rate-limit message.
TEST_F(RoundTrip, RateLimitedManifestRequestShowsTheRateLimitMessage) {
    makeGame();
    publish();
    NginxInstance nginx(temp / "nginx", published, "--plain --manifest-rate 1r/m --manifest-burst 1");
    ASSERT_NE(nginx.port(), 0) << nginx.output();
    ScopedEnv server("ONDREL_SERVER", nginx.url().c_str());

    Launcher launcher;
    std::vector<LauncherState> states;
    std::string lastMessage;
    for (int i = 0; i < 4; ++i) {
        launcher.retry();  // "Повторить": the start-up again
        states.push_back(settle(launcher));
        lastMessage = messageOf(launcher);
    }
    // Two answered (the rate and its burst of one), the rest refused.
    EXPECT_EQ(states, (std::vector<LauncherState>{LauncherState::NeedsDownload, LauncherState::NeedsDownload,
                                                  LauncherState::Error, LauncherState::Error}));
    EXPECT_EQ(lastMessage, "Слишком много попыток. Подожди минуту.");
}

// The file limit answers 429 too; the launcher retries it as a rate limit
// (its waits are shortened here) and finally names the status and the file.
TEST_F(RoundTrip, RateLimitedDownloadIsRetriedAndReported) {
    makeGame();
    publish();
    NginxInstance nginx(temp / "nginx", published, "--plain --download-rate 1r/m --download-burst 1");
    ASSERT_NE(nginx.port(), 0) << nginx.output();
    ScopedEnv server("ONDREL_SERVER", nginx.url().c_str());

    Settings settings;
    loadSettings(settings);
    std::vector<std::chrono::milliseconds> waits;  // written by the worker only, read after it settled
    LauncherHooks hooks = uncheckedHooks();
    hooks.waitTime = [&waits](std::chrono::milliseconds ms) {
        waits.push_back(ms);
        return std::chrono::milliseconds(0);
    };
    Launcher launcher(settings, hooks);
    launcher.autoStart();
    ASSERT_EQ(settle(launcher), LauncherState::NeedsDownload) << messageOf(launcher);
    launcher.startDownload();
    ASSERT_EQ(settle(launcher), LauncherState::Error);
    const std::string message = messageOf(launcher);
    EXPECT_EQ(message.rfind("Сервер ответил кодом 429 (", 0), 0u) << message;
    // 8 s after every refused attempt but a file's last; the files side by
    // side are refused alike, the one that fails first after its five waits.
    EXPECT_GE(waits.size(), static_cast<size_t>(kMaxAttempts - 1));
    EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(waits.size(), std::chrono::milliseconds(8000)));
}

}  // namespace

}  // namespace ondrel
