#pragma once
// Local verification: compares the game folder with the manifest, trusting
// files the digest cache already confirmed and hashing the rest.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/delta_prepare.h"
#include "core/launcher_hooks.h"
#include "core/outcome.h"
#include "core/progress_sink.h"
#include "net/manifest.h"
#include "net/release_addresses.h"
#include "platform/stop_token.h"

namespace ondrel {

struct VerificationInput {
    std::filesystem::path folder;  // the game folder
    GameManifest manifest;
    bool force = false;            // hash every file, ignoring the digest cache
    ReleaseAddresses addresses{};  // where block indexes come from; none asked without a server
};

struct VerificationResult {
    Ending ending = Ending::Done;     // Done or Stopped (a stop request: nothing below holds)
    std::vector<uint64_t> failing{};  // indices into manifest.files, in manifest order
    uint64_t failingBytes = 0;        // bytes fetching them costs (saturating)
    FileDeltas deltas{};              // failing files an older copy can be updated from
    bool installed = false;           // at least one file is in place
    uint64_t freeSpace = 0;           // at the nearest existing folder; 0 when unknown
};

// Hashing progress and the current file go to `progress`; a failing file with
// an older copy in place and a block index gets a delta, its scan shown as
// more hashing. Saves the digest
// cache (creating the game folder with an empty one when it was missing).
VerificationResult verifyInstallation(const VerificationInput& input, ProgressSink& progress, StopToken stop,
                                      const LauncherHooks& hooks);

}  // namespace ondrel
