#pragma once
// The seams tests shorten: network limits, the length of the product's waits
// and the free-space query. The product keeps the defaults.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "net/http.h"
#include "storage/free_space.h"

namespace ondrel {

// The product's wait: a wait of `ms` takes `ms`.
inline std::chrono::milliseconds fullWait(std::chrono::milliseconds ms) {
    return ms;
}

// Thread-safety: read-only once a task runs; the functions must be safe from
// the worker thread.
struct LauncherHooks {
    NetLimits limits;
    // How long a wait the product asks for (a back-off, the pause after a
    // 429) really lasts. Tests note the asked time and return a shorter one.
    std::function<std::chrono::milliseconds(std::chrono::milliseconds)> waitTime = fullWait;
    // Space available to an unprivileged user at a path; nullopt when unknown.
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> availableSpace = freeSpaceAt;
};

}  // namespace ondrel
