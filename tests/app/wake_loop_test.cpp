// A publication of the controller's worker ends the window's wait for events
// at once: the frame loop waits in glfwWaitEventsTimeout with long timeouts
// and draws the change within one refresh period. Runs under its own Xvfb.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "tests/ui/launcher_env.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WakeLoop, AWorkerPublicationEndsTheWaitWithinARefreshPeriod) {
    ASSERT_TRUE(glfwInit()) << "no X display (run under tests/support/with-xvfb.sh)";
    std::atomic<bool> woken{false};
    std::vector<Clock::duration> delays;
    {
        LauncherEnv env;
        Launcher& launcher = env.launcher;
        launcher.onChange = [&woken] {
            woken.store(true);
            glfwPostEmptyEvent();
        };
        const std::function<void(Launcher&)> publications[] = {
            [](Launcher& l) { l.setState(LauncherState::Error, "Сервер недоступен"); },
            [](Launcher& l) { l.setMessage("Не удалось запустить игру"); },
            [](Launcher& l) { l.notifyProgress(); },
        };
        for (int round = 0; round < 3; ++round) {
            for (const auto& publish : publications) {
                woken.store(false);
                std::atomic<Clock::rep> publishedAt{0};
                launcher.runTask([&] {
                    // Published while the loop below already waits; the
                    // progress steps of the rounds are more than 100 ms apart.
                    std::this_thread::sleep_for(120ms);
                    publishedAt.store(Clock::now().time_since_epoch().count());
                    publish(launcher);
                });
                const Clock::time_point giveUp = Clock::now() + 10s;
                while (!woken.load() && Clock::now() < giveUp) glfwWaitEventsTimeout(5.0);
                const Clock::time_point wokeAt = Clock::now();
                ASSERT_TRUE(woken.load()) << "round " << round << ": no wake within 10 s";
                delays.push_back(wokeAt - Clock::time_point(Clock::duration(publishedAt.load())));
            }
        }
    }  // joins the worker
    glfwTerminate();

    // Every wait ended by the wake, not by its 5 s timeout; typically within
    // a fraction of a millisecond (the median leaves out a loaded machine's
    // odd late turn).
    for (const Clock::duration d : delays) EXPECT_LT(d, 1s);
    std::sort(delays.begin(), delays.end());
    const auto median = delays[delays.size() / 2];
    EXPECT_LT(median, std::chrono::nanoseconds(1'000'000'000 / 60))
        << "median delay " << std::chrono::duration<double, std::milli>(median).count() << " ms";
}

}  // namespace
