#pragma once
// Start-up: ask the server for the manifest and check it.
#include <string>

#include "core/failure.h"
#include "net/http.h"
#include "net/manifest.h"

struct ManifestFetchResult {
    Failure failure;        // None: `manifest` holds the accepted manifest
    GameManifest manifest;
};

ManifestFetchResult fetchManifest(const std::string& server, const NetLimits& limits);
