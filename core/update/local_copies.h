#pragma once
// Before an update: the bytes the player has already, under another path. A
// failing file whose digest an installed file holds (a renamed file, a moved
// folder, a duplicate) is copied from that file instead of fetched. Its
// delta is a plan of one segment copied from the source, nothing fetched and
// no index, which the transfer engine carries out like any delta: the copy
// goes into the file's partial file and its SHA-256 is checked before it
// moves into place, so a source changed meanwhile only costs a fetch.
//
// Thread-safety: runs on the task's worker thread.
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/progress_sink.h"
#include "core/update/delta_prepare.h"
#include "core/update/obstacles.h"
#include "net/manifest.h"
#include "platform/stop_token.h"
#include "storage/digest_cache.h"

namespace ondrel {

// What a download run leaves as it is: an installed regular file that the
// run neither replaces (a failing listed file) nor removes (an obstacle).
// Only such a file may be read by another file's delta: the run may replace
// the others before that delta reads them.
class RunLeaves {
public:
    RunLeaves(const std::vector<FileEntry>& files, const std::vector<size_t>& failing);
    bool keeps(const std::string& path) const { return replaced_.count(path) == 0 && layout_.keepsRegularFile(path); }
    const ListedLayout& layout() const { return layout_; }

private:
    ListedLayout layout_;
    std::unordered_set<std::string> replaced_;
};

struct LocalCopyInput {
    const std::filesystem::path& folder;  // the game folder
    const GameManifest& manifest;
    const std::vector<size_t>& failing;  // indices into manifest.files
    const RunLeaves& leaves;             // of that manifest and list
};

// Plans a local copy for every file of `failing` whose digest an installed
// file holds, into `out`. Sources are the listed files in place and the
// unlisted regular files of the folder (a link is never followed, and
// nothing under one is looked at); an unlisted file's digest comes from
// `cache` when it still fits the file, else it is hashed when its size is a
// wanted one (shown as more hashing, and entered into `cache`, which sets
// `cacheChanged`). Only a file the run leaves as it is serves as a source.
// False when a stop request ended it.
bool planLocalCopies(const LocalCopyInput& input, DigestCache& cache, ProgressSink& progress, StopToken stop,
                     FileDeltas& out, bool& cacheChanged);

// The delta that copies a whole file of `size` bytes from `source`.
FileDelta localCopy(const std::string& source, uint64_t size);

}  // namespace ondrel
