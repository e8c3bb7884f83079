#pragma once
// The download run: brings the game folder up to the manifest for the files
// verification found missing or different, file by file, recording every
// finished file in the folder's digest cache. A file with a delta is built
// from its older copy and the ranges it lacks.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/launcher_hooks.h"
#include "core/outcome.h"
#include "core/progress_sink.h"
#include "core/transfer/rate_budget.h"
#include "core/update/delta_prepare.h"
#include "net/manifest.h"
#include "net/release_addresses.h"
#include "platform/stop_token.h"

namespace ondrel {

struct DownloadRunInput {
    ReleaseAddresses addresses{};    // where the files come from
    std::filesystem::path folder{};  // the game folder
    GameManifest manifest{};
    std::vector<uint64_t> list{};           // indices into manifest.files
    const RateLimit* speedLimit = nullptr;  // none when null
    FileDeltas deltas{};                    // files of the list built from an older copy
};

// Files of the list that the digest cache confirms in place meanwhile are
// skipped; the folder is never cleared. Reports bytes done, the speed and the
// current file to `progress`; ends early at a stop request.
Outcome runDownload(const DownloadRunInput& input, ProgressSink& progress, StopToken stop, const LauncherHooks& hooks);

}  // namespace ondrel
