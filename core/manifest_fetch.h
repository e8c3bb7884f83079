#pragma once
// Start-up: ask the server for the manifest and check it.
#include <string>

#include "core/outcome.h"
#include "net/http.h"
#include "net/manifest.h"
#include "platform/stop_token.h"

namespace ondrel {

struct ManifestFetchResult {
    Outcome outcome{};  // Done: `manifest` holds the accepted manifest
    GameManifest manifest{};
};

// The request ends within about 100 ms of a stop request, connected or not.
ManifestFetchResult fetchManifest(const std::string& server, const NetLimits& limits, StopToken stop);

}  // namespace ondrel
