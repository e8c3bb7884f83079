#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "tests/ui/launcher_env.h"
#include "ui/launcher_view.h"

namespace {

// ---------------------------------------------------------------- captureView

TEST(CaptureView, CopiesTheControllerUnderItsLock) {
    LauncherEnv f;
    Launcher& l = f.launcher;
    l.settings.installDir = "/srv/games";
    l.settings.serverUrl = "https://example.test";
    l.settings.supportLink = "https://example.test/help";
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        l.state = LauncherState::Downloading;
        l.message = "Загрузка";
        l.currentFile = "data/pak0.bin";
        l.manifest.slug = "demo";
        l.manifest.name = "Demo Game";
        l.manifest.files = {{"a", 1, ""}, {"b", 2, ""}, {"c", 3, ""}};
        l.manifest.totalSize = 6;
        l.downloadList = {0, 2};
        l.bytesToDownload = 4;
        l.freeSpace = 1234;
        l.hasInstallation = true;
        l.downloadInterrupted = true;
    }
    l.bytesDone = 3;
    l.speed = 512.5;
    l.bytesHashed = 50;
    l.bytesToHash = 200;

    const LauncherView v = captureView(l);
    EXPECT_EQ(v.state, LauncherState::Downloading);
    EXPECT_EQ(v.message, "Загрузка");
    EXPECT_EQ(v.currentFile, "data/pak0.bin");
    EXPECT_EQ(v.gameFolder, "/srv/games/demo");
    EXPECT_EQ(v.serverUrl, "https://example.test");
    EXPECT_EQ(v.supportLink, "https://example.test/help");
    EXPECT_EQ(v.gameName, "Demo Game");
    EXPECT_EQ(v.gameSlug, "demo");
    EXPECT_EQ(v.fileCount, 3u);
    EXPECT_EQ(v.totalBytes, 6u);
    EXPECT_EQ(v.pendingFiles, 2u);
    EXPECT_EQ(v.pendingBytes, 4u);
    EXPECT_EQ(v.downloadedBytes, 3u);
    EXPECT_EQ(v.freeBytes, 1234u);
    EXPECT_EQ(v.speed, 512.5);
    EXPECT_EQ(v.verifyFraction, 0.25);
    EXPECT_TRUE(v.installed);
    EXPECT_TRUE(v.interrupted);

    // The copy waits for the lock: a worker in the middle of an update is
    // never seen half done.
    std::atomic<bool> done{false};
    std::thread reader;
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        reader = std::thread([&] {
            captureView(l);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(done.load());
    }
    reader.join();
    EXPECT_TRUE(done.load());
}

TEST(CaptureView, FolderAndFractionEdges) {
    LauncherEnv f;
    Launcher& l = f.launcher;
    l.settings.installDir = "/srv/games";
    struct Case {
        uint64_t hashed, toHash;
        double fraction;
    };
    const Case cases[] = {{0, 0, 0.0}, {10, 0, 0.0}, {0, 10, 0.0}, {5, 10, 0.5}, {10, 10, 1.0}, {30, 10, 1.0}};
    for (const Case& c : cases) {
        l.bytesHashed = c.hashed;
        l.bytesToHash = c.toHash;
        EXPECT_EQ(captureView(l).verifyFraction, c.fraction) << c.hashed << "/" << c.toHash;
    }
    // Before any manifest the folder is the installation folder itself.
    EXPECT_EQ(captureView(l).gameFolder, "/srv/games");
    EXPECT_EQ(captureView(l).gameSlug, "");
}

TEST(CaptureView, NeverMixesTwoUpdates) {
    LauncherEnv f;
    Launcher& l = f.launcher;
    // A worker changes the guarded members in pairs under the lock, as the
    // tasks do; every copy must show one pair whole.
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (int n = 0; n < 2'000'000 && !stop.load(); ++n) {
            const std::string text = "шаг " + std::to_string(n) + std::string(static_cast<size_t>(n % 40), '.');
            std::lock_guard<std::mutex> lock(l.mutex);
            l.message = text;
            l.currentFile = text;
            l.manifest.slug = text;
            l.bytesToDownload = static_cast<uint64_t>(n);
            l.freeSpace = static_cast<uint64_t>(n);
        }
    });
    int mixed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        const LauncherView v = captureView(l);
        if (v.message != v.currentFile || v.message != v.gameSlug || v.pendingBytes != v.freeBytes) ++mixed;
    }
    stop = true;
    worker.join();
    EXPECT_EQ(mixed, 0);
}

}  // namespace
