#pragma once
// Where a new file's previous version lived. For every file of a publication
// that gets a block index and was not served at its path before, the
// manifest names as its "previous" a served file that this publication no
// longer lists: the one sharing the most blocks with it (same weak and
// strong sums in the two block indexes), else, when none shares a block
// (bytes inserted near the start shift every block), the only such file of
// the same file name (a moved folder). A launcher holding that older copy
// rebuilds the new file from its blocks; one without it fetches the file as
// before, and a launcher that does not know the key ignores it.
//
// Thread-safety: a plain function on the publication's thread.
#include <filesystem>
#include <vector>

#include "net/manifest.h"
#include "storage/digest_cache.h"

namespace ondrel {

// Sets `previous` where it applies among `files` (whose `blocks` name their
// index in `newBlocks`), from the served generation's record `served` and
// its block indexes in `servedBlocks`.
void choosePreviousPaths(std::vector<FileEntry>& files, const DigestCache& served,
                         const std::filesystem::path& servedBlocks, const std::filesystem::path& newBlocks);

}  // namespace ondrel
