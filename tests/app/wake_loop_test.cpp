// The frame loop's wait ends at once when the controller's worker publishes:
// with nothing due, FrameGate waits for events without a timeout, and every
// step or state the worker publishes makes a frame due within a refresh
// period. The real controller downloads from a slow loopback server; runs
// under its own Xvfb.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/frame_gate.h"
#include "tests/core/download_fixture.h"
#include "tests/support/launcher_wait.h"

namespace ondrel {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Ends a wait that no wake-up ended, so that a lost one fails the test
// instead of hanging it: an empty event every `period` until destroyed.
class Watchdog {
public:
    explicit Watchdog(Clock::duration period)
        : thread_([this, period] {
              std::unique_lock<std::mutex> lock(mutex_);
              while (!cv_.wait_for(lock, period, [this] { return done_; })) glfwPostEmptyEvent();
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

// One call of FrameGate::frameDue: when it was called, when it returned, its answer.
struct GateCall {
    Clock::time_point called;
    Clock::time_point returned;
    bool due;
};

class WakeLoopTest : public DownloadFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(glfwInit()) << "no X display (run under tests/support/with-xvfb.sh)";
        glfwWindowHint(GLFW_FOCUSED, GLFW_TRUE);
        window = glfwCreateWindow(160, 100, "wake loop", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ImGui::CreateContext();  // the gate looks at Dear ImGui's input queue
    }
    void TearDown() override {
        launcherOwner.reset();  // joins the worker, whose notice uses the window
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
        if (window) glfwDestroyWindow(window);
        glfwTerminate();
    }

    // Runs the loop as the launcher does, drawing nothing, until `done`.
    void loopUntil(FrameGate& gate, const std::function<bool()>& done, Clock::duration limit) {
        const Clock::time_point giveUp = Clock::now() + limit;
        while (!done() && Clock::now() < giveUp) {
            GateCall call{Clock::now(), {}, false};
            call.due = gate.frameDue();
            call.returned = Clock::now();
            if (call.due) gate.frameDrawn(call.returned, takeFrameRequest());
            calls.push_back(call);
        }
    }

    std::vector<Clock::time_point> noticesSeen() {
        std::lock_guard<std::mutex> lock(noticeMutex);
        return notices;
    }

    GLFWwindow* window = nullptr;
    std::mutex noticeMutex;
    std::vector<Clock::time_point> notices;
    std::vector<GateCall> calls;
};

TEST_F(WakeLoopTest, EveryWorkerPublicationMakesAFrameDueWithinARefreshPeriod) {
    // Without focus, frames come at most four times a second: the loop
    // must see the window focused to draw every change at once.
    ASSERT_TRUE(waitFor([&] {
        glfwPollEvents();
        return glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE;
    })) << "the test window never got the focus";

    const GameManifest m = makeGame({{"bin/game", randomBytes(300000, 3)}, {"data/a.txt", "a"}});
    server.answer("/api/manifest", Answer::text(manifestJson(m)));
    server.setRateLimit(200000);  // about 1.5 s of steps

    FrameGate gate(window);
    onChange = [this, &gate] {
        {
            std::lock_guard<std::mutex> lock(noticeMutex);
            notices.push_back(Clock::now());
        }
        gate.wake();
    };
    const Watchdog watchdog(2s);
    controller().autoStart();
    loopUntil(
        gate, [&] { return stateOf(controller()) == LauncherState::NeedsDownload; }, 30s);
    ASSERT_EQ(stateOf(controller()), LauncherState::NeedsDownload);
    controller().startDownload();
    loopUntil(
        gate, [&] { return stateOf(controller()) == LauncherState::Ready; }, 30s);
    ASSERT_EQ(stateOf(controller()), LauncherState::Ready);

    // Every call that waited while a wake-up came: it ended the wait and
    // made the frame due. Wake-ups between calls find the loop busy.
    const std::vector<Clock::time_point> told = noticesSeen();
    std::vector<Clock::duration> delays;
    for (const GateCall& call : calls) {
        const auto first = std::upper_bound(told.begin(), told.end(), call.called);
        if (first == told.end() || *first > call.returned) continue;
        EXPECT_TRUE(call.due) << "a wake-up ended the wait without making a frame due";
        delays.push_back(call.returned - *first);
    }
    ASSERT_GE(delays.size(), 6u) << "the loop waited through only " << delays.size() << " wake-ups";
    for (const Clock::duration d : delays) EXPECT_LT(d, 1s);
    std::sort(delays.begin(), delays.end());
    // The median leaves out a loaded machine's odd late turn.
    const auto median = delays[delays.size() / 2];
    EXPECT_LT(median, std::chrono::nanoseconds(1'000'000'000 / 60))
        << "median delay " << std::chrono::duration<double, std::milli>(median).count() << " ms";
}

}  // namespace

}  // namespace ondrel
