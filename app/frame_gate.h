#pragma once
// The frame loop's wait between frames for one window: GLFW's events, the
// controller's wake-ups and FrameSchedule's timing. wake() is safe from any
// thread; everything else belongs to the thread that runs the loop.
#include <atomic>

#include "app/frame_schedule.h"
#include "app/gamepad.h"

struct GLFWwindow;

namespace ondrel {

class FrameGate {
public:
    // Watches the window's expose, size and iconify events; Dear ImGui's
    // backend sees to the input events.
    explicit FrameGate(GLFWwindow* window);

    // Something the window shows changed: ends the wait for events and makes
    // the next frame due. Must stay quick: the controller calls it after its
    // publications.
    void wake();
    // Waits for events until the next frame is due or an event came in;
    // with the window focused and a gamepad connected, at most
    // GamepadPoll::kInterval, then reads the gamepad (GLFW has no events for
    // it). Returns whether a frame is due now; false: look again.
    bool frameDue();
    // Whether the frame due now is due for the animation alone
    // (FrameSchedule::onlyAnimationDue): only its moving parts need drawing.
    bool onlyAnimationDue() const;
    // Whether the frame due now is due for input (FrameSchedule::inputDue).
    bool inputDue() const { return schedule_.inputDue(); }
    // The frame that started at `start` was drawn and asked for `request`
    // (takeFrameRequest).
    void frameDrawn(FrameClock::time_point start, const FrameRequest& request);

private:
    WindowStatus status() const;

    GLFWwindow* window_;
    FrameSchedule schedule_;
    GamepadPoll gamepad_;
    std::atomic<bool> changed_{false};
    bool drawnSinceTrim_ = false;
};

}  // namespace ondrel
