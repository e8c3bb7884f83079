#pragma once
// Finds and loads the accessibility module (ui/accessibility_api.h) once.
//
// Thread-safety: loadAccessibility may be called from any thread.
#include "ui/accessibility_api.h"

namespace ondrel {

// The module's entry points; null when the module is not there or cannot
// be loaded (the window then has no accessible objects).
const AccessibilityApi* loadAccessibility();

}  // namespace ondrel
