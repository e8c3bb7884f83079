#pragma once
// The accessible objects ATK hands to the AT-SPI bridge: the application
// «Ondrel Launcher», its window (a frame of the same name), and under it one
// object per node of the last frame (ui/accessible_tree.h), with its role,
// name, states, a default action for controls and a value for the progress
// bar. The objects follow the nodes: they come and go with the screen's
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
// Where a control's default action goes: the frame loop presses it.
void setAccessibleActivator(std::function<void(ImGuiID)> activate);
// The window's objects become `nodes` (window pixels, the window's top left
// corner at `origin` on the screen); `announcement`, when not empty, is said.
void showAccessibleNodes(std::vector<AccessibleNode> nodes, ImVec2 origin, const std::string& announcement);

}  // namespace ondrel
