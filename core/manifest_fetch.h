#pragma once
// Start-up: ask the server for the manifest and check it.
#include <string>

#include "core/failure.h"
#include "net/http.h"
#include "net/manifest.h"
#include "platform/stop_token.h"

namespace ondrel {

struct ManifestFetchResult {
    Failure failure;  // None: `manifest` holds the accepted manifest
    GameManifest manifest;
    bool stopped = false;  // a stop request ended it: nothing to show
};

// The request ends within about 100 ms of a stop request, connected or not.
ManifestFetchResult fetchManifest(const std::string& server, const NetLimits& limits, StopToken stop);

}  // namespace ondrel
