// The controller's worker: one task at a time, stop requests, teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/launcher.h"
#include "tests/support/temp_dir.h"
#include "tests/support/launcher_wait.h"

namespace {

using namespace std::chrono_literals;

// Gives each test its own HOME. home is declared first because homeEnv takes its path, and it is
// therefore destroyed last, after the variables that refer to it. Each Launcher is local to a test
// body, so it is gone before these members are.
class Controller : public ::testing::Test {
protected:
    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path().c_str()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv dataEnv{"XDG_DATA_HOME", nullptr};
};

TEST_F(Controller, StartsConnectingWithEmptyMembers) {
    Launcher launcher;
    EXPECT_EQ(launcher.state.load(), LauncherState::Connecting);
    EXPECT_TRUE(launcher.message.empty());
    EXPECT_TRUE(launcher.manifest.slug.empty());
    EXPECT_TRUE(launcher.settings.closeOnLaunch);
    EXPECT_FALSE(launcher.stopFlag.load());
    EXPECT_FALSE(launcher.closeRequested.load());
    EXPECT_EQ(launcher.speed.load(), 0.0);
}

TEST_F(Controller, TasksRunOneAtATimeInOrder) {
    Launcher launcher;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::vector<int> order;  // written only by tasks, which never overlap
    auto task = [&](int id) {
        return [&, id] {
            // Counts this task in and raises maxRunning to the highest count seen. A failed
            // exchange reloads seen, so the loop ends once the stored value is at least now. Two
            // overlapping tasks would give now = 2 and fail the check for 1.
            const int now = ++running;
            int seen = maxRunning.load();
            while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
            }
            // Keeps each task alive long enough for an overlap to show.
            std::this_thread::sleep_for(20ms);
            order.push_back(id);
            --running;
        };
    };
    for (int i = 0; i < 5; ++i) launcher.runTask(task(i));
    launcher.runTask([] {});  // joins the last one
    ASSERT_TRUE(waitFor([&] { return running.load() == 0; }));
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(Controller, PauseDuringARunDoesNotStopTheNextTask) {
    Launcher launcher;
    std::atomic<bool> firstStopped{false};
    launcher.runTask([&] {
        // The deadline only keeps a lost stop request from hanging the test; firstStopped then
        // stays false and the check below fails.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!launcher.stopFlag.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        firstStopped = launcher.stopFlag.load();
    });
    // This can come before the first task has reached its loop. The request must survive that, so
    // the flag may not be cleared once runTask has returned.
    launcher.requestStop();
    // Both start as true, so the checks for false pass only if the second task really wrote them.
    std::atomic<bool> stoppedAtStart{true};
    std::atomic<bool> stoppedLater{true};
    std::atomic<bool> secondDone{false};
    launcher.runTask([&] {
        stoppedAtStart = launcher.stopFlag.load();
        // The second look, 100 ms later, catches an old request that takes effect late.
        std::this_thread::sleep_for(100ms);
        stoppedLater = launcher.stopFlag.load();
        secondDone = true;
    });
    ASSERT_TRUE(waitFor([&] { return secondDone.load(); }));
    EXPECT_TRUE(firstStopped.load());
    EXPECT_FALSE(stoppedAtStart.load());
    EXPECT_FALSE(stoppedLater.load());
}

TEST_F(Controller, PauseWhileIdleIsForgottenByTheNextTask) {
    Launcher launcher;
    launcher.requestStop();
    EXPECT_TRUE(launcher.stopFlag.load());
    // -1 means the task has not run yet; 0 and 1 are the flag as the task saw it.
    std::atomic<int> seen{-1};
    launcher.runTask([&] { seen = launcher.stopFlag.load() ? 1 : 0; });
    ASSERT_TRUE(waitFor([&] { return seen.load() != -1; }));
    EXPECT_EQ(seen.load(), 0);
}

TEST_F(Controller, DestructorStopsAndJoinsTheRunningTask) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> started{false};
    const auto begin = std::chrono::steady_clock::now();
    {
        Launcher launcher;
        // The two results are shared pointers held by value, so a task that outlived the launcher
        // would still write to valid memory and the test could report it.
        launcher.runTask([&launcher, &started, finished, sawStop] {
            started = true;
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (!launcher.stopFlag.load() && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(1ms);
            }
            *sawStop = launcher.stopFlag.load();
            std::this_thread::sleep_for(50ms);  // still working after the flag: the join must wait
            *finished = true;
        });
        // Without this wait the destructor might run before the task has begun, and the test would
        // not show a running task being stopped.
        ASSERT_TRUE(waitFor([&] { return started.load(); }));
    }
    EXPECT_TRUE(finished->load());
    EXPECT_TRUE(sawStop->load());
    // The task gives up by itself only after 10 s, so ending within 5 s shows that the stop flag
    // ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

TEST_F(Controller, SetMessageKeepsTheStateAndSetStateReplacesTheMessage) {
    Launcher launcher;
    launcher.setState(LauncherState::Ready, "");
    launcher.setMessage("Не удалось запустить игру: x");
    EXPECT_EQ(launcher.state.load(), LauncherState::Ready);
    {
        // message is a plain string and is read under the mutex; the block frees the mutex again
        // before the next setState.
        std::lock_guard<std::mutex> lock(launcher.mutex);
        EXPECT_EQ(launcher.message, "Не удалось запустить игру: x");
    }
    launcher.setState(LauncherState::Error, "Неизвестная ошибка");
    std::lock_guard<std::mutex> lock(launcher.mutex);
    EXPECT_EQ(launcher.state.load(), LauncherState::Error);
    EXPECT_EQ(launcher.message, "Неизвестная ошибка");
}

TEST_F(Controller, StateAndMessageAreSeenTogetherUnderTheLock) {
    Launcher launcher;
    std::atomic<bool> done{false};
    launcher.runTask([&] {
        // Odd rounds write Error with "odd", even rounds Ready with an empty text, so either value
        // tells what the other must be.
        for (int i = 0; i < 2000; ++i) {
            launcher.setState(i % 2 ? LauncherState::Error : LauncherState::Ready, i % 2 ? "odd" : "");
        }
        done = true;
    });
    int mismatches = 0;
    while (!done.load()) {
        std::lock_guard<std::mutex> lock(launcher.mutex);
        const bool error = launcher.state.load() == LauncherState::Error;
        // Counts a pair caught half changed, such as Error beside an empty message.
        if (error != (launcher.message == "odd")) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(Controller, WaitSleepsInShortStepsAndEndsAtAStopRequest) {
    Launcher launcher;
    std::vector<long> steps;
    // The hook records each step and returns at once, so no real time passes: 1050 ms becomes ten
    // steps of 100 and a last one of 50.
    launcher.hooks.sleep = [&](std::chrono::milliseconds ms) { steps.push_back(static_cast<long>(ms.count())); };
    EXPECT_TRUE(launcher.waitUnlessStopped(1050ms));
    EXPECT_EQ(steps, (std::vector<long>{100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 50}));

    steps.clear();
    launcher.hooks.sleep = [&](std::chrono::milliseconds ms) {
        steps.push_back(static_cast<long>(ms.count()));
        // The stop arrives during the third step. No fourth may follow, although 9700 ms of the
        // wait remain.
        if (steps.size() == 3) launcher.requestStop();
    };
    EXPECT_FALSE(launcher.waitUnlessStopped(10000ms));
    EXPECT_EQ(steps.size(), 3u);
}

TEST_F(Controller, RealWaitEndsWithinAStepOfAStopRequest) {
    Launcher launcher;
    std::atomic<bool> waiting{false};
    std::atomic<bool> result{true};
    std::atomic<int64_t> stoppedAt{0};
    std::atomic<int64_t> returnedAt{0};
    launcher.runTask([&] {
        waiting = true;
        result = launcher.waitUnlessStopped(10000ms);
        returnedAt = monotonicNanos();
    });
    ASSERT_TRUE(waitFor([&] { return waiting.load(); }));
    // 150 ms lands the request about halfway through the second 100 ms step, so the wait has to
    // finish that step before it notices.
    std::this_thread::sleep_for(150ms);
    // Taken before the request, so the measured time cannot come out too short.
    stoppedAt = monotonicNanos();
    launcher.requestStop();
    ASSERT_TRUE(waitFor([&] { return returnedAt.load() != 0; }, 2000ms));
    EXPECT_FALSE(result.load());
    EXPECT_LT(returnedAt.load() - stoppedAt.load(), 250'000'000);  // one 100 ms step plus scheduling slack
}

}  // namespace
