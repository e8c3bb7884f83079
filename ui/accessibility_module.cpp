// The accessibility module's entry; see accessibility_api.h.
#include "ui/accessibility_api.h"

#include <utility>

#include "platform/accessibility_bus.h"

namespace ondrel {

namespace {

void* startBus(std::function<void()> started) {
    // The application's object is made on first use, so the bus gets a callable and the object
    // isn't created by this call.
    return new AccessibilityBus([] { return accessibleApplication(); }, std::move(started));
}

void stopBus(void* bus) {
    // `bus` must come from startBus and is dead afterwards.
    delete static_cast<AccessibilityBus*>(bus);
}

bool listening(const void* bus) {
    return static_cast<const AccessibilityBus*>(bus)->listening();
}

void invoke(void* bus, std::function<void()> work) {
    static_cast<AccessibilityBus*>(bus)->invoke(std::move(work));
}

// Static storage, so the pointer handed out below holds while the module stays loaded.
const AccessibilityApi kApi{.startBus = startBus,
                            .stopBus = stopBus,
                            .listening = listening,
                            .invoke = invoke,
                            .setRequests = setAccessibleRequests,
                            .showNodes = showAccessibleNodes};

}  // namespace

}  // namespace ondrel

// C linkage keeps the symbol's name equal to kAccessibilityEntry.
extern "C" __attribute__((visibility("default"))) const ondrel::AccessibilityApi* ondrel_accessibility_api() {
    return &ondrel::kApi;
}
