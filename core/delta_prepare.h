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

#include "core/block_match.h"
#include "core/outcome.h"
#include "core/progress_sink.h"
#include "net/http.h"
#include "net/manifest.h"
#include "net/release_addresses.h"
#include "platform/stop_token.h"

namespace ondrel {

// What the update of one file fetches and copies.
struct FileDelta {
    DeltaPlan plan{};
    uint64_t indexBytes = 0;  // the block index, fetched while preparing
    // The installed file the plan copies from, as a manifest path; empty for
    // the file's own older copy at its path.
    std::string source{};
};

// Deltas by manifest path.
using FileDeltas = std::map<std::string, FileDelta>;

// The bytes fetching `entry` costs: its index and missing ranges when it has
// a delta, else the whole file.
uint64_t fetchCost(const FileEntry& entry, const FileDeltas& deltas);

// The delta of `entry` against the older copy at `oldCopy`: Done with `out`
// set; Failed on any doubt, and the file then comes whole (no index, an index
// of another file, an unreadable older copy, nothing worth reusing); Stopped
// at a stop request.
// The older copy's bytes read go to the progress sink's hashed counter.
Ending prepareDelta(const ReleaseAddresses& addresses, const std::filesystem::path& oldCopy, const FileEntry& entry,
                    ProgressSink& progress, StopToken stop, const NetLimits& limits, FileDelta& out);

// A failing file's older copy in the game folder, to be searched with the
// file's block index.
struct OlderCopy {
    size_t file = 0;     // index into manifest.files; the entry names a block index
    std::string source;  // the older copy's manifest path: the file's own, or its previous version's
    uint64_t size = 0;   // of the older copy
};

// Deltas for `copies` (in `folder`); the scans are planned as more hashing.
// False when a stop request ended it.
bool prepareDeltas(const ReleaseAddresses& addresses, const std::filesystem::path& folder, const GameManifest& manifest,
                   const std::vector<OlderCopy>& copies, ProgressSink& progress, StopToken stop,
                   const NetLimits& limits, FileDeltas& out);

}  // namespace ondrel
