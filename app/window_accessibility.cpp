#include "app/window_accessibility.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <utility>

#include "ui/accessible_atk.h"
#include "ui/frame_controls.h"
#include "ui/texts.h"

namespace ondrel {

WindowAccessibility::WindowAccessibility(FrameGate& gate)
    : gate_(gate),
      bus_([] { return accessibleApplication(); },
           [this] {
               setAccessibleActivator([this](ImGuiID id) {
                   {
                       const std::lock_guard<std::mutex> lock(mutex_);
                       actions_.push_back(id);
                   }
                   gate_.wake();
               });
               // A first frame builds the tree for the reader that just came.
               gate_.wake();
           }) {}

bool WindowAccessibility::beforeFrame() {
    std::vector<ImGuiID> actions;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        actions.swap(actions_);
    }
    // Dear ImGui presses one item by its id in the next frame, as a key on
    // the focused control would.
    if (!actions.empty()) ImGui::ActivateItemByID(actions.back());
    watchControls(bus_.listening());
    return !actions.empty();
}

void WindowAccessibility::afterFrame(const LauncherView& view, GLFWwindow* window) {
    if (!controlsWatched()) return;
    std::vector<AccessibleNode> nodes = accessibleNodes(takeControls());
    const bool newScreen = !shownOnce_ || view.state != shownState_;
    const bool newFailure = view.failure != shownFailure_ && view.failure;
    if (!newScreen && !newFailure && nodes == shown_) return;
    std::string said;
    if (newFailure) {
        said = describeFailure(view.failure);
    } else if (newScreen) {
        said = screenAnnouncement(nodes);
    }
    shownOnce_ = true;
    shownState_ = view.state;
    shownFailure_ = view.failure;
    shown_ = nodes;
    int x = 0, y = 0;
    glfwGetWindowPos(window, &x, &y);
    const ImVec2 origin(static_cast<float>(x), static_cast<float>(y));
    bus_.invoke([nodes = std::move(nodes), origin, said = std::move(said)]() mutable {
        showAccessibleNodes(std::move(nodes), origin, said);
    });
}

}  // namespace ondrel
