// The speed limit through a real run on the controller's worker: set with
// Launcher::setSpeedLimit before a run or while it goes, measured as the
// bytes the progress sink counts over a window, from a loopback server far
// faster than the limit.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/core/download_fixture.h"
#include "tests/support/launcher_wait.h"

namespace ondrel {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

class SpeedLimitRun : public DownloadFixture {
protected:
    // `count` files of `size` bytes, offered and started.
    void startGame(int count, size_t size) {
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < count; ++i) files.emplace_back("pak/" + std::to_string(i), randomBytes(size, 500 + i));
        game_ = makeGame(files);
        server.answer("/api/manifest", Answer::text(manifestJson(game_)));
        controller().autoStart();
        ASSERT_EQ(settle(controller()), LauncherState::NeedsDownload);
        controller().startDownload();
        ASSERT_TRUE(waitFor([&] { return downloaded() > 0; }));
    }

    uint64_t downloaded() { return controller().snapshot().downloadedBytes; }

    // Bytes per second the run received over `window`.
    double rateOver(std::chrono::milliseconds window) {
        const uint64_t before = downloaded();
        const auto start = Clock::now();
        std::this_thread::sleep_for(window);
        const uint64_t after = downloaded();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return static_cast<double>(after - before) / seconds;
    }

    GameManifest game_;
};

// 2 МБ/с held for 20 s: the bytes received over the window are within 10 %
// of 40 MiB.
TEST_F(SpeedLimitRun, HoldsTwoMegabytesASecondForTwentySeconds) {
    ASSERT_TRUE(controller().setSpeedLimit("2"));
    ASSERT_NO_FATAL_FAILURE(startGame(16, 4u << 20));  // 64 MiB: more than the window takes
    std::this_thread::sleep_for(2s);                   // past the start and the bucket's first burst
    const double rate = rateOver(20000ms);
    RecordProperty("MiB_per_second", std::to_string(rate / kMiB));
    EXPECT_NEAR(rate * 20 / kMiB, 40.0, 4.0) << rate / kMiB << " MiB/s";
    EXPECT_EQ(stateOf(controller()), LauncherState::Downloading);
    controller().pause();
    EXPECT_EQ(settle(controller()), LauncherState::NeedsDownload);
}

// A limit changed through the controller while a run goes reaches it at
// once: slow, faster, then none and the run ends.
TEST_F(SpeedLimitRun, ChangesWhileRunningReachTheRun) {
    ASSERT_TRUE(controller().setSpeedLimit("0,25"));
    ASSERT_NO_FATAL_FAILURE(startGame(8, 4u << 20));  // 32 MiB: well under a second without a limit
    const double slow = rateOver(3000ms);
    EXPECT_LT(slow, 0.5 * kMiB);
    ASSERT_TRUE(controller().setSpeedLimit("4"));
    const double faster = rateOver(3000ms);
    EXPECT_GT(faster, 2 * kMiB);
    EXPECT_LT(faster, 6 * kMiB);
    EXPECT_EQ(stateOf(controller()), LauncherState::Downloading);
    ASSERT_TRUE(controller().setSpeedLimit(""));
    // Ends long before the 0.25 or 4 МБ/с above would allow (over 15 s left).
    const auto unlimited = Clock::now();
    EXPECT_EQ(settle(controller()), LauncherState::Ready);
    EXPECT_LT(Clock::now() - unlimited, 10s);
    for (const FileEntry& f : game_.files)
        EXPECT_EQ(sha256File(game / f.path, StopToken(stopFlag)), f.sha256) << f.path;
}

// Two transfers under one small budget: each gets its half, within a tenth,
// over ten seconds. Handed out in the order of the transfers, the first took
// every refill and the second starved until the server dropped it. Measured
// as each partial file's growth (written in blocks of at most 256 KiB, a
// twentieth of a half here).
TEST_F(SpeedLimitRun, TwoTransfersShareOneSmallBudgetFairly) {
    ASSERT_TRUE(controller().setSpeedLimit("1"));
    ASSERT_NO_FATAL_FAILURE(startGame(2, 7u << 20));  // inline writes: the partial file is what arrived
    std::this_thread::sleep_for(1s);
    // What each file has on disk: its partial file, or the file once whole.
    const auto partSizes = [&] {
        std::vector<uint64_t> sizes;
        for (const FileEntry& f : game_.files) {
            std::error_code ec;
            uint64_t size = std::filesystem::file_size(partOf(game / f.path), ec);
            if (ec) size = std::filesystem::file_size(game / f.path, ec);
            sizes.push_back(ec ? 0 : size);
        }
        return sizes;
    };
    const std::vector<uint64_t> before = partSizes();
    std::this_thread::sleep_for(10s);
    const std::vector<uint64_t> after = partSizes();
    const double first = static_cast<double>(after[0] - before[0]);
    const double second = static_cast<double>(after[1] - before[1]);
    const double half = (first + second) / 2;
    EXPECT_GT(half, 3 * kMiB);
    EXPECT_NEAR(first, half, half / 10) << "first " << first << ", second " << second;
    EXPECT_NEAR(second, half, half / 10);
}

}  // namespace

}  // namespace ondrel
