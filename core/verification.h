#pragma once
// Local verification: compares the game folder with the manifest, trusting
// files the digest cache already confirmed and hashing the rest.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/task_progress.h"
#include "net/manifest.h"

struct VerificationInput {
    std::filesystem::path folder;  // the game folder
    GameManifest manifest;
    bool force = false;            // hash every file, ignoring the digest cache
};

struct VerificationResult {
    bool stopped = false;          // a stop request ended it: nothing below holds
    std::vector<uint64_t> failing; // indices into manifest.files, in manifest order
    uint64_t failingBytes = 0;     // their sizes (saturating)
    bool installed = false;        // at least one file is in place
    uint64_t freeSpace = 0;        // at the nearest existing folder; 0 when unknown
};

// Hashing progress and the current file go to `progress`. Saves the digest
// cache (creating the game folder with an empty one when it was missing).
VerificationResult verifyInstallation(const VerificationInput& input, ProgressSink& progress, StopToken stop,
                                      const LauncherHooks& hooks);
