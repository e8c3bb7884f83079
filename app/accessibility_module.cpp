// Loading the accessibility module; see accessibility_module.h.
#include "app/accessibility_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace ondrel {

namespace {

const AccessibilityApi* load() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return nullptr;
    for (const std::filesystem::path& dir : {exe.parent_path(), exe.parent_path() / "../lib/ondrel-launcher"}) {
        // Kept loaded for the life of the process: its thread and objects
        // may outlive any one window.
        void* module = ::dlopen((dir / kAccessibilityModule).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) continue;
        using Entry = const AccessibilityApi* (*)();
        if (const auto entry = reinterpret_cast<Entry>(::dlsym(module, kAccessibilityEntry))) return entry();
        ::dlclose(module);
    }
    return nullptr;
}

}  // namespace

const AccessibilityApi* loadAccessibility() {
    static const AccessibilityApi* const api = load();
    return api;
}

}  // namespace ondrel
