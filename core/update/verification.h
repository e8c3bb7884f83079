#pragma once
// Local verification: compares the game folder with the manifest, trusting
// files the digest cache already confirmed and hashing the rest.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/launcher_hooks.h"
#include "core/outcome.h"
#include "core/progress_sink.h"
#include "core/update/delta_prepare.h"
#include "net/manifest.h"
#include "net/release_addresses.h"
#include "platform/stop_token.h"

namespace ondrel {

struct VerificationInput {
    std::filesystem::path folder;  // the game folder
    GameManifest manifest;
    bool force = false;            // hash every file, ignoring the digest cache and kept plans
    ReleaseAddresses addresses{};  // where block indexes come from; none asked without a server
    // Where delta plans are kept from one check to the next (core/update/kept_plans.h); none kept when empty.
    std::filesystem::path keptPlans{};
};

struct VerificationResult {
    Ending ending = Ending::Done;     // Done or Stopped (a stop request: nothing below holds)
    std::vector<uint64_t> failing{};  // indices into manifest.files, in manifest order
    uint64_t failingBytes = 0;        // bytes fetching them costs (saturating)
    uint64_t fetchingFiles = 0;       // of them, the files that fetch any bytes
    FileDeltas deltas{};              // failing files built from installed bytes
    bool installed = false;           // at least one file is in place
    uint64_t freeSpace = 0;           // at the nearest existing folder; 0 when unknown
};

// Hashing progress and the current file go to `progress`. A failing file
// gets a delta when installed bytes can build it: a local copy of an
// installed file with its digest (core/update/local_copies.h), else, when it names
// a block index, a search of its older copy (at its own path, or where its
// previous version lived) or a plan kept from an earlier search; hashing
// and searches show as more hashing. Saves the digest cache (creating the
// game folder with an empty one when it was missing), also when a stop
// request ends it, so that a paused check keeps the files it confirmed.
//
// Thread-safety: runs on the task's worker thread.
VerificationResult verifyInstallation(const VerificationInput& input, ProgressSink& progress, StopToken stop,
                                      const LauncherHooks& hooks);

}  // namespace ondrel
