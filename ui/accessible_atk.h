#pragma once
// The accessible objects ATK hands to the AT-SPI bridge: the application
// «Ondrel Launcher», its window (a frame of the same name), and under it one
// object per node of the last frame (ui/accessible_tree.h), with its role,
// name, states, a default action and the keyboard focus for controls, a
// value for the progress bar, and for text entries their text, caret and
// editing. The objects follow the nodes: they come and go with the screen's
// controls, and a focus, check or value change is told as it happens.
//
// Threads: everything here runs on the accessibility bus's loop thread
// (platform/accessibility_bus.h).
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/accessible_tree.h"

typedef struct _AtkObject AtkObject;

namespace ondrel {

// The application's object, made on first use.
AtkObject* accessibleApplication();
// What assistive technology asks of a control: its default action pressed,
// the keyboard focus, or a text entry's new text (set, inserted into or cut
// from what it holds).
struct AccessibleRequest {
    enum class Kind { Press, Focus, SetText };
    Kind kind = Kind::Press;
    ImGuiID id = 0;
    std::string text;  // SetText: everything the entry is to hold
};
// Where the requests go: the frame loop carries them out.
void setAccessibleRequests(std::function<void(AccessibleRequest)> ask);
// The window's objects become `nodes` (window pixels, the window's top left
// corner at `origin` on the screen); `announcement`, when not empty, is said.
void showAccessibleNodes(std::vector<AccessibleNode> nodes, ImVec2 origin, const std::string& announcement);

}  // namespace ondrel
