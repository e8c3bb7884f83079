#pragma once
// Start-up: ask the server for the manifest and check it.
#include <cstdint>
#include <string>

#include "core/outcome.h"
#include "net/http.h"
#include "net/manifest.h"
#include "platform/stop_token.h"

namespace ondrel {

struct ManifestFetchResult {
    Outcome outcome{};  // Done: `manifest` holds the accepted manifest
    GameManifest manifest{};
    // The document's bytes as they came: their SHA-256 and count, which a
    // signed release statement names.
    std::string sha256{};
    uint64_t bytes = 0;
};

// POST <server>/api/manifest. The request ends within about 100 ms of a stop
// request, connected or not.
ManifestFetchResult fetchManifest(const std::string& server, const NetLimits& limits, StopToken stop);

// GET of the manifest whose SHA-256 is `sha256` at its content address (a
// signed release's own, kept by the server while its files are).
ManifestFetchResult fetchManifestObject(const std::string& server, const std::string& sha256, const NetLimits& limits,
                                        StopToken stop);

}  // namespace ondrel
