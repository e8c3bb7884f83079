// The controller's worker (one task at a time, stop requests, teardown), the
// stop-aware wait, and a fresh controller's snapshot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/controller/launcher.h"
#include "core/controller/task_runner.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/private_home.h"

namespace ondrel {

namespace {

using namespace std::chrono_literals;

class Controller : public ::testing::Test {
protected:
    PrivateHome home;
};

TEST_F(Controller, StartsConnectingWithNothingToShow) {
    Launcher launcher;
    const LauncherView v = launcher.snapshot();
    EXPECT_EQ(v.state, LauncherState::Connecting);
    EXPECT_FALSE(v.failure);
    EXPECT_TRUE(v.gameSlug.empty());
    EXPECT_TRUE(v.closeOnLaunch);
    EXPECT_FALSE(launcher.closeRequested());
    EXPECT_EQ(v.speed, 0.0);
    EXPECT_EQ(v.pendingFiles, 0u);
    // Before any manifest the folder shown is the installation folder itself.
    EXPECT_EQ(v.gameFolder, v.installDir);
}

TEST(TaskRunner, TasksRunOneAtATimeInOrder) {
    TaskRunner runner;
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::vector<int> order;  // written only by tasks, which never overlap
    auto task = [&](int id) {
        return [&, id] {
            const int now = ++running;
            int seen = maxRunning.load();
            // Raises the maximum to `now` unless it is already that high. A failed exchange
            // reloads `seen`, so the loop ends as soon as another task has stored an equal or
            // larger value.
            while (now > seen && !maxRunning.compare_exchange_weak(seen, now)) {
            }
            // Keeps the task counted in `running` long enough for an overlapping one to push the
            // count to 2.
            std::this_thread::sleep_for(20ms);
            order.push_back(id);
            --running;
        };
    };
    for (int i = 0; i < 5; ++i) runner.run(task(i));
    runner.run([] {});  // joins the last one
    ASSERT_TRUE(waitFor([&] { return running.load() == 0; }));
    EXPECT_EQ(maxRunning.load(), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TaskRunner, PauseDuringARunDoesNotStopTheNextTask) {
    TaskRunner runner;
    const StopToken stop = runner.token();
    std::atomic<bool> firstStopped{false};
    runner.run([&] {
        // The time limit keeps a lost stop request from hanging the test; firstStopped then stays
        // false and the check fails.
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!stop.stopped() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        firstStopped = stop.stopped();
    });
    // The task may not have reached its loop yet; the request must be seen even then.
    runner.stop();
    // Both flags start as true, the failing value, so only a task that really ran can clear them.
    std::atomic<bool> stoppedAtStart{true};
    std::atomic<bool> stoppedLater{true};
    std::atomic<bool> secondDone{false};
    runner.run([&] {
        stoppedAtStart = stop.stopped();
        // The second look, 100 ms later, catches an old stop request that reaches the new task
        // late.
        std::this_thread::sleep_for(100ms);
        stoppedLater = stop.stopped();
        secondDone = true;
    });
    ASSERT_TRUE(waitFor([&] { return secondDone.load(); }));
    EXPECT_TRUE(firstStopped.load());
    EXPECT_FALSE(stoppedAtStart.load());
    EXPECT_FALSE(stoppedLater.load());
}

TEST(TaskRunner, PauseWhileIdleIsForgottenByTheNextTask) {
    TaskRunner runner;
    runner.stop();
    EXPECT_TRUE(runner.token().stopped());
    // -1 means the task has not run yet; 0 and 1 are its answers.
    std::atomic<int> seen{-1};
    runner.run([&] { seen = runner.token().stopped() ? 1 : 0; });
    ASSERT_TRUE(waitFor([&] { return seen.load() != -1; }));
    EXPECT_EQ(seen.load(), 0);
}

TEST(TaskRunner, DestructorStopsAndJoinsTheRunningTask) {
    // Shared with the task, so a task that wrongly outlived the runner would still write to live
    // memory.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> started{false};
    const auto begin = std::chrono::steady_clock::now();
    {
        TaskRunner runner;
        const StopToken stop = runner.token();
        runner.run([stop, &started, finished, sawStop] {
            started = true;
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (!stop.stopped() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
            *sawStop = stop.stopped();
            std::this_thread::sleep_for(50ms);  // still working after the flag: the join must wait
            *finished = true;
        });
        // Without this wait the runner could be destroyed before the task began, and the join of a
        // working task would go untested.
        ASSERT_TRUE(waitFor([&] { return started.load(); }));
    }
    EXPECT_TRUE(finished->load());
    EXPECT_TRUE(sawStop->load());
    // Half of the task's own 10 s limit, so passing shows that the stop request ended the loop and
    // not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

}  // namespace

}  // namespace ondrel
