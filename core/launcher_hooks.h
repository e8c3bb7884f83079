#pragma once
// The seams tests shorten: network limits, the length of the product's waits,
// the free-space query and the wall clock; and the keys releases are checked
// against. The product keeps the defaults but for the keys, which it loads
// (productTrustedKeys) where tests give their own or none.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "net/http.h"
#include "net/release_keys.h"
#include "platform/clock.h"
#include "storage/free_space.h"

namespace ondrel {

// The product's wait: a wait of `ms` takes `ms`.
inline std::chrono::milliseconds fullWait(std::chrono::milliseconds ms) {
    return ms;
}

// Thread-safety: read-only once a task runs; the functions must be safe from
// the worker thread.
struct LauncherHooks {
    NetLimits limits{};
    // How long a wait the product asks for (a back-off, the pause after a
    // 429) really lasts. Tests note the asked time and return a shorter one.
    std::function<std::chrono::milliseconds(std::chrono::milliseconds)> waitTime = fullWait;
    // Space available to an unprivileged user at a path; nullopt when unknown.
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> availableSpace = freeSpaceAt;
    // Seconds since 1970 (UTC): a release statement's expiry is compared with it.
    std::function<int64_t()> wallClock = wallClockSeconds;
    // Without keys (and unchecked) releases are taken as they come.
    TrustedKeys trust{};
};

// The keys of the build setting ONDREL_TRUSTED_KEYS and of the "*.pub" files
// in the "keys" folder found the way the assets folder is (installedDataDir).
TrustedKeys productTrustedKeys();

}  // namespace ondrel
