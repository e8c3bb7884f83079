#pragma once
// The accessibility module's entry: the accessible objects on ATK and the
// AT-SPI bridge's life on GLib's main loop live in a module of their own
// (ondrel-accessibility.so), loaded by the window alone, so that the
// launcher without a window never maps GLib, GIO or ATK.
//
// Thread-safety: as the functions it points to (platform/accessibility_bus.h,
// ui/accessible_atk.h).
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/accessible_atk.h"
#include "ui/accessible_tree.h"

namespace ondrel {

// The module's file name, looked for beside the executable and in
// ../lib/ondrel-launcher from it (installed).
constexpr const char* kAccessibilityModule = "ondrel-accessibility.so";
constexpr const char* kAccessibilityEntry = "ondrel_accessibility_api";

struct AccessibilityApi {
    // The bus's thread for the application's objects; `started` is called
    // there once the bridge runs. An opaque handle, ended by stopBus.
    void* (*startBus)(std::function<void()> started);
    void (*stopBus)(void* bus);
    bool (*listening)(const void* bus);
    // Runs `work` on the bus's thread, soon.
    void (*invoke)(void* bus, std::function<void()> work);
    void (*setRequests)(std::function<void(AccessibleRequest)> ask);
    void (*showNodes)(std::vector<AccessibleNode> nodes, ImVec2 origin, const std::string& announcement);
};

}  // namespace ondrel

extern "C" const ondrel::AccessibilityApi* ondrel_accessibility_api();
