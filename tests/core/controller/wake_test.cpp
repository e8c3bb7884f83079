// The core wakes the window when something it shows changed: the controller
// after every publication, once the new value is visible in its snapshot;
// the progress sink for a task's steps, at most about ten times a second.
// Also under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/update/verification.h"
#include "tests/core/download_fixture.h"
#include "tests/support/launcher_wait.h"

namespace ondrel {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A wake-up and what the window would have seen when woken by it.
template <typename Seen>
struct WakeLog {
    struct Wake {
        Clock::time_point at;
        Seen seen;
    };
    std::mutex mutex;
    std::vector<Wake> wakes;

    void note(Seen seen) {
        const Clock::time_point at = Clock::now();
        std::lock_guard<std::mutex> lock(mutex);
        wakes.push_back({at, std::move(seen)});
    }
    std::vector<Wake> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return wakes;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex);
        wakes.clear();
    }
};

// A task's steps wake the window at most once per 100 ms of `span`; on top
// come the wakes of the `published` states of its controller.
template <typename Wakes>
void expectStepRate(const Wakes& wakes, Clock::duration span, size_t published) {
    const auto steps = static_cast<size_t>(span / 100ms) + 1;
    EXPECT_LE(wakes.size(), steps + published) << "over " << std::chrono::duration<double>(span).count() << " s";
}

class WakeTest : public DownloadFixture {
protected:
    WakeTest() {
        // Kept alive by the notice itself: a worker still inside it when a
        // test ends finds it in place.
        onChange = [log = log, this] { log->note(controller().snapshot()); };
    }

    using Log = WakeLog<LauncherView>;
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

TEST_F(WakeTest, EveryPublicationWakesTheWindowOnceItIsVisible) {
    const GameManifest m = makeGame({{"bin/game", randomBytes(3000, 1)}, {"data/a.txt", "a"}});
    server.answer("/api/manifest", Answer::text(manifestJson(m)));
    // One controller through the window's path; each step ends in what the
    // last wake-up must show.
    struct Step {
        const char* name;
        std::function<void(Launcher&)> command;
        std::function<bool(const LauncherView&)> shows;
    };
    const Step steps[] = {
        {"start-up offers the download", [](Launcher& l) { l.autoStart(); },
         [](const LauncherView& v) { return v.state == LauncherState::NeedsDownload && v.pendingFiles == 2; }},
        {"the download run ends ready", [](Launcher& l) { l.startDownload(); },
         [](const LauncherView& v) { return v.state == LauncherState::Ready && v.installed; }},
        {"a failed launch shows its notice", [](Launcher& l) { l.launchGame(); },
         [](const LauncherView& v) {
             return v.state == LauncherState::Ready && v.failure.kind == FailureKind::NoLaunchProgram;
         }},
        {"a setting", [](Launcher& l) { l.setCloseOnLaunch(false); },
         [](const LauncherView& v) { return !v.closeOnLaunch; }},
        {"start-up again, the server failing",
         [this](Launcher& l) {
             server.answer("/api/manifest", Answer::text("{}", 503));
             l.retry();
         },
         [](const LauncherView& v) {
             return v.state == LauncherState::Error && v.failure.kind == FailureKind::ServerStatus;
         }},
    };
    for (const Step& step : steps) {
        log->clear();
        step.command(controller());
        settle(controller());
        ASSERT_TRUE(step.shows(controller().snapshot())) << step.name << ": the controller did not get there";
        // The end is published last; its wake-up may still be on its way.
        const bool shown = waitFor([&] {
            const auto wakes = log->taken();
            return !wakes.empty() && step.shows(wakes.back().seen);
        });
        EXPECT_TRUE(shown) << step.name << ": the last wake-up came before the end was visible, or none came";
    }
}

TEST_F(WakeTest, ADownloadWakesForItsProgressAtMostTenTimesASecond) {
    // About 1.5 s at 400 KB/s: bytes arrive far more often than ten times a
    // second (every chunk libcurl hands over).
    const GameManifest m = makeGame({{"bin/game", randomBytes(600000, 7)}, {"data/a.txt", "a"}, {"data/b.txt", "b"}});
    server.answer("/api/manifest", Answer::text(manifestJson(m)));
    controller().autoStart();
    ASSERT_EQ(settle(controller()), LauncherState::NeedsDownload);
    server.setRateLimit(400000);
    log->clear();

    const Clock::time_point start = Clock::now();
    controller().startDownload();
    ASSERT_EQ(settle(controller()), LauncherState::Ready);
    ASSERT_TRUE(waitFor([&] {
        const auto wakes = log->taken();
        return !wakes.empty() && wakes.back().seen.state == LauncherState::Ready;
    })) << "the end of the run did not wake the window";
    const auto wakes = log->taken();

    std::vector<uint64_t> steps;
    for (const auto& w : wakes) {
        if (w.seen.state == LauncherState::Downloading) steps.push_back(w.seen.downloadedBytes);
    }
    EXPECT_GE(steps.size(), 6u) << "the progress of a 1.5 s download woke the window " << steps.size() << " times";
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
    // The command's Downloading and the run's Ready are published.
    expectStepRate(wakes, wakes.back().at - start, 2);
}

TEST_F(WakeTest, ACheckOfManyFilesWakesForItsStepsAtMostTenTimesASecond) {
    // The task on its own, as the controller's worker runs it.
    VerificationInput input{game, {}, true};  // every file hashed: one current file after the other
    input.manifest.slug = "demo";
    for (int i = 0; i < 150; ++i) {
        const std::string rel = "data/" + std::to_string(i) + ".dat";
        const std::string content = randomBytes(2000, static_cast<uint32_t>(i));
        writeFile(game / rel, content);
        input.manifest.files.push_back(FileEntry{rel, content.size(), sha256Hex(content)});
    }
    auto steps = std::make_shared<WakeLog<std::string>>();
    ProgressSink sink([steps, &sink] { steps->note(sink.currentFile()); });

    const Clock::time_point start = Clock::now();
    const VerificationResult result = verifyInstallation(input, sink, StopToken(stopFlag), hooks);
    const Clock::duration span = Clock::now() - start;
    ASSERT_TRUE(result.failing.empty());
    const auto wakes = steps->taken();
    ASSERT_FALSE(wakes.empty()) << "a check of 150 files never woke the window";
    EXPECT_EQ(wakes.front().seen, "data/0.dat") << "woken before the current file was visible";
    expectStepRate(wakes, span, 0);
}

}  // namespace

}  // namespace ondrel
