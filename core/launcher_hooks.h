#pragma once
// The seams tests shorten: network limits, the length of the product's waits,
// the free-space query and the wall clock; and the keys releases are checked
// against. A default-constructed set is the product's, keys included, so no
// place that builds a controller can forget one and turn a check off; tests
// replace what they shorten, and opt out of the release check explicitly.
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

// The keys of the build setting ONDREL_TRUSTED_KEYS and of the "*.pub" files
// in the "keys" folder found the way the assets folder is (installedDataDir).
// Thread-safety: reads the file system; safe from any thread.
TrustedKeys productTrustedKeys();

// Where the launcher keeps what it took from key lists: its data folder's
// kAcceptedKeyListName (storage/accepted_key_list.h).
// Thread-safety: reads the environment; safe from any thread.
std::filesystem::path productKeyListRecord();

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
    // The product's keys; releases are taken as they come only with none at
    // all (no build setting, no keys folder) or a TrustedKeys{} given here.
    TrustedKeys trust = productTrustedKeys();
    // The record of accepted key lists; tests keep theirs in a temporary folder.
    std::filesystem::path keyListRecord = productKeyListRecord();
};

}  // namespace ondrel
