#pragma once
// Before an update: for a changed file with an older copy in the game folder
// (at its own path, or where its previous version lived) and a block index
// on the server, the plan that builds the new version from the older copy's
// blocks and fetches only the rest. The older copy is only read; the
// download writes the new version beside it.
//
// Thread-safety: the functions run on the task's worker thread.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/launcher_hooks.h"
#include "core/outcome.h"
#include "core/progress_sink.h"
#include "core/transfer/transfer_plan.h"
#include "net/manifest.h"
#include "net/release_addresses.h"
#include "platform/stop_token.h"

namespace ondrel {

// A failing file's older copy in the game folder, to be searched with the
// file's block index.
struct OlderCopy {
    size_t file = 0;     // index into manifest.files; the entry names a block index
    std::string source;  // the older copy's manifest path: the file's own, or its previous version's
    uint64_t size = 0;   // of the older copy
};

// Deltas for `copies` (in `folder`): their indexes fetched side by side on
// one transfer set's connections (core/transfer/transfer_set.h) from their addresses
// in `addresses`, then each older copy scanned against its index, the scans
// planned as more hashing. A file gets no delta on any doubt, and then comes
// whole: no index, an index the release does not vouch for, an index of
// another file, an unreadable older copy, nothing worth reusing.
// False when a stop request ended it.
bool prepareDeltas(const ReleaseAddresses& addresses, const std::filesystem::path& folder, const GameManifest& manifest,
                   const std::vector<OlderCopy>& copies, ProgressSink& progress, StopToken stop,
                   const LauncherHooks& hooks, FileDeltas& out);

}  // namespace ondrel
