#include "app/window_accessibility.h"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <utility>

#include "app/accessibility_module.h"
#include "ui/field_edit.h"
#include "ui/frame_controls.h"
#include "ui/navigation.h"
#include "ui/texts.h"

namespace ondrel {

WindowAccessibility::WindowAccessibility(FrameGate& gate) : gate_(gate), api_(loadAccessibility()) {
    if (api_ == nullptr) return;
    bus_ = api_->startBus([this] {
        api_->setRequests([this](AccessibleRequest request) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(std::move(request));
            }
            gate_.wake();
        });
        // A first frame builds the tree for the reader that just came.
        gate_.wake();
    });
}

WindowAccessibility::~WindowAccessibility() {
    if (api_ != nullptr) api_->stopBus(bus_);
}

bool WindowAccessibility::beforeFrame() {
    std::vector<AccessibleRequest> requests;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        requests.swap(requests_);
    }
    for (AccessibleRequest& request : requests) {
        switch (request.kind) {
        case AccessibleRequest::Kind::Press:
            // Dear ImGui presses the item in the next frame, as a key on the
            // focused control would (one item a frame: the last asked wins).
            ImGui::ActivateItemByID(request.id);
            break;
        case AccessibleRequest::Kind::Focus: focusWhenDrawn(request.id); break;
        case AccessibleRequest::Kind::SetText: askFieldEdit(request.id, std::move(request.text)); break;
        }
    }
    watchControls(api_ != nullptr && api_->listening(bus_));
    // An edit takes a few frames, each drawn whole as after typing.
    return !requests.empty() || fieldEditPending();
}

void WindowAccessibility::afterFrame(const LauncherView& view, GLFWwindow* window) {
    if (fieldEditPending()) gate_.wake();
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
    api_->invoke(bus_, [api = api_, nodes = std::move(nodes), origin, said = std::move(said)]() mutable {
        api->showNodes(std::move(nodes), origin, said);
    });
}

}  // namespace ondrel
