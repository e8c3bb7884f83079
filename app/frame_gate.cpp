#include "app/frame_gate.h"

#include <malloc.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "ui/frame_request.h"

namespace ondrel {

namespace {

// Window events that Dear ImGui's backend leaves alone: the contents were
// lost (expose), the window was resized (a new interface scale, once the
// window manager has done it), iconified or restored. GLFW calls back on the
// loop's thread, from inside its event functions.
bool windowEventSeen = false;
bool windowIconified = false;

void onWindowRefresh(GLFWwindow*) {
    windowEventSeen = true;
}

void onWindowSize(GLFWwindow*, int, int) {
    windowEventSeen = true;
}

void onWindowIconify(GLFWwindow*, int iconified) {
    windowIconified = iconified == GLFW_TRUE;
    windowEventSeen = true;
}

// Every input event the backend gets (mouse, keys, text, focus) goes through
// Dear ImGui's queue; the library may also keep some for the next frames.
bool inputQueued() {
    return ImGui::GetCurrentContext()->InputEventsQueue.Size > 0;
}

void waitForEvents(std::optional<FrameClock::duration> wait) {
    if (!wait) {
        glfwWaitEvents();
    } else if (*wait <= FrameClock::duration::zero()) {
        glfwPollEvents();
    } else {
        glfwWaitEventsTimeout(std::chrono::duration<double>(*wait).count());
    }
}

}  // namespace

FrameGate::FrameGate(GLFWwindow* window) : window_(window) {
    glfwSetWindowRefreshCallback(window, onWindowRefresh);
    glfwSetWindowSizeCallback(window, onWindowSize);
    glfwSetWindowIconifyCallback(window, onWindowIconify);
}

void FrameGate::wake() {
    changed_.store(true);
    glfwPostEmptyEvent();
}

WindowStatus FrameGate::status() const {
    return WindowStatus{glfwGetWindowAttrib(window_, GLFW_FOCUSED) == GLFW_TRUE, windowIconified};
}

bool FrameGate::frameDue() {
    const WindowStatus window = status();
    std::optional<FrameClock::duration> wait = schedule_.waitTime(FrameClock::now(), window);
    // Going idle: what was freed meanwhile (a decoded image, a finished
    // task's buffers) goes back to the system.
    if (!wait && std::exchange(drawnSinceTrim_, false)) malloc_trim(0);
    // Only a focused window looks at a gamepad: unfocused or iconified, the
    // wait stays as long as the schedule allows.
    const bool watchGamepad = window.focused && !window.iconified;
    if (watchGamepad && gamepad_.connected()) {
        const FrameClock::duration interval = GamepadPoll::kInterval;
        wait = wait ? std::min(*wait, interval) : interval;
    }
    waitForEvents(wait);
    if (watchGamepad) gamepad_.poll();
    if (inputQueued() || std::exchange(windowEventSeen, false)) schedule_.noteInput();
    if (changed_.exchange(false)) schedule_.noteChange();
    return schedule_.waitTime(FrameClock::now(), status()) == FrameClock::duration::zero();
}

bool FrameGate::onlyAnimationDue() const {
    return schedule_.onlyAnimationDue(FrameClock::now());
}

void FrameGate::frameDrawn(FrameClock::time_point start, const FrameRequest& request) {
    schedule_.noteFrame(start, request, inputQueued());
    drawnSinceTrim_ = true;
}

}  // namespace ondrel
