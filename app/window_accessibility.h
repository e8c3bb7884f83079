#pragma once
// The window's accessible objects kept up with its frames while an assistive
// technology listens: the frame's controls gathered and handed to the
// accessibility bus's thread when they changed, a screen's or an error's
// text announced, and what assistive technology asks of a control (its
// action, the focus, an entry's text) carried out in the next frames.
// Nothing is gathered while no one listens.
//
// Threads: the frame loop's thread; the bus's thread only queues requests
// and wakes the gate.
#include <imgui.h>

#include <mutex>
#include <vector>

#include "app/frame_gate.h"
#include "core/controller/launcher_view.h"
#include "ui/accessibility_api.h"
#include "ui/accessible_tree.h"

struct GLFWwindow;

namespace ondrel {

class WindowAccessibility {
public:
    explicit WindowAccessibility(FrameGate& gate);
    ~WindowAccessibility();  // stops the bus's thread before the rest goes
    WindowAccessibility(const WindowAccessibility&) = delete;
    WindowAccessibility& operator=(const WindowAccessibility&) = delete;

    // Before Dear ImGui's new frame: the requests made since, and whether
    // this frame gathers its controls. True when a request is carried out in
    // this frame: it is drawn whole, as after input.
    bool beforeFrame();
    // After the frame drawn from `view` in `window`.
    void afterFrame(const LauncherView& view, GLFWwindow* window);

private:
    FrameGate& gate_;
    std::mutex mutex_;
    std::vector<AccessibleRequest> requests_;  // guarded by mutex_
    std::vector<AccessibleNode> shown_;
    LauncherState shownState_ = LauncherState::Connecting;
    Failure shownFailure_;
    bool shownOnce_ = false;
    const AccessibilityApi* api_;  // null without the module: nothing to do
    void* bus_ = nullptr;
};

}  // namespace ondrel
