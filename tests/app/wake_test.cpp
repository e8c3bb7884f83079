// The controller wakes the window when it publishes something shown: after
// the new value is visible, at once for states and messages, at most about
// ten times a second for the steps of a download or a check.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/download/download_fixture.h"
#include "tests/support/launcher_wait.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the window would see when woken.
struct Wake {
    Clock::time_point at;
    LauncherState state;
    std::string message;
    std::string currentFile;
    uint64_t bytesDone;
};

// Kept alive by the callback itself, so a worker still inside it when a test
// ends finds it in place.
struct WakeLog {
    std::mutex mutex;
    std::vector<Wake> wakes;

    std::vector<Wake> taken() {
        std::lock_guard<std::mutex> lock(mutex);
        return wakes;
    }
};

class WakeTest : public DownloadFixture {
protected:
    WakeTest() {
        launcher.onChange = [log = log, &l = launcher] {
            Wake w;
            w.at = Clock::now();
            {
                std::lock_guard<std::mutex> lock(l.mutex);
                w.state = l.state.load();
                w.message = l.message;
                w.currentFile = l.currentFile;
            }
            w.bytesDone = l.bytesDone.load();
            std::lock_guard<std::mutex> lock(log->mutex);
            log->wakes.push_back(std::move(w));
        };
    }

    // Steps of a run: at most one wake per 100 ms, plus the wakes of the
    // states and messages published meanwhile.
    static void expectStepRate(const std::vector<Wake>& wakes, Clock::duration span, size_t published) {
        const auto steps = static_cast<size_t>(span / 100ms) + 1;
        EXPECT_LE(wakes.size(), steps + published) << "over " << std::chrono::duration<double>(span).count() << " s";
    }

    std::shared_ptr<WakeLog> log = std::make_shared<WakeLog>();
};

TEST_F(WakeTest, StatesAndMessagesWakeTheWindowOnceTheyAreVisible) {
    struct Case {
        const char* name;
        std::function<void(Launcher&)> publish;
        std::function<bool(const Wake&)> shows;
    };
    const Case cases[] = {
        {"state", [](Launcher& l) { l.setState(LauncherState::Error, "Сервер недоступен"); },
         [](const Wake& w) { return w.state == LauncherState::Error && w.message == "Сервер недоступен"; }},
        {"message", [](Launcher& l) { l.setMessage("Не удалось запустить игру"); },
         [](const Wake& w) { return w.message == "Не удалось запустить игру"; }},
        {"state again", [](Launcher& l) { l.setState(LauncherState::Ready, ""); },
         [](const Wake& w) { return w.state == LauncherState::Ready && w.message.empty(); }},
    };
    size_t seen = 0;
    for (const Case& c : cases) {
        launcher.runTask([&] { c.publish(launcher); });
        ASSERT_TRUE(waitFor([&] { return log->taken().size() > seen; }, 10s)) << c.name << ": no wake";
        const std::vector<Wake> wakes = log->taken();
        EXPECT_EQ(wakes.size(), seen + 1) << c.name;
        EXPECT_TRUE(c.shows(wakes.back())) << c.name << ": woken before the value was published";
        seen = wakes.size();
    }
}

TEST_F(WakeTest, ADownloadWakesForItsProgressAtMostTenTimesASecond) {
    // About 1.5 s at 400 KB/s: progress steps arrive far more often than
    // ten times a second (every chunk libcurl hands over).
    GameManifest m;
    m.slug = "demo";
    m.files = {serve("bin/game", testBytes(600000, 7)), serve("data/a.txt", "a"), serve("data/b.txt", "b")};
    for (const FileEntry& f : m.files) m.totalSize += f.size;
    server.setRateLimit(400000);
    {
        std::lock_guard<std::mutex> lock(launcher.mutex);
        launcher.manifest = m;
        launcher.downloadList = {0, 1, 2};
        launcher.bytesToDownload = m.totalSize;
    }
    const Clock::time_point start = Clock::now();
    launcher.startDownload();
    ASSERT_EQ(settle(launcher, 30s), LauncherState::Ready);
    ASSERT_TRUE(waitFor([&] { return !log->taken().empty() && log->taken().back().state == LauncherState::Ready; }, 5s))
        << "the end of the run did not wake the window";
    const std::vector<Wake> wakes = log->taken();

    std::vector<uint64_t> progress;
    for (const Wake& w : wakes) {
        if (w.state == LauncherState::Downloading) progress.push_back(w.bytesDone);
    }
    // Downloading, then the steps, then Ready.
    EXPECT_GE(progress.size(), 6u) << "the progress of a 1.5 s download woke the window " << progress.size() << " times";
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    expectStepRate(wakes, wakes.back().at - start, 2);
}

TEST_F(WakeTest, ACheckOfManyFilesWakesForItsStepsAtMostTenTimesASecond) {
    GameManifest m;
    m.slug = "demo";
    for (int i = 0; i < 150; ++i) {
        const std::string rel = "data/" + std::to_string(i) + ".dat";
        const std::string content = testBytes(2000, static_cast<uint32_t>(i));
        writeFile(game / rel, content);
        m.files.push_back(FileEntry{rel, content.size(), sha256Hex(content)});
    }
    const Clock::time_point start = Clock::now();
    launcher.verifyFiles(game, m, true);  // every file hashed: one current file after the other
    const std::vector<Wake> wakes = log->taken();
    ASSERT_FALSE(wakes.empty());
    EXPECT_EQ(wakes.back().state, LauncherState::Ready);
    expectStepRate(wakes, Clock::now() - start, 2);
}

}  // namespace
