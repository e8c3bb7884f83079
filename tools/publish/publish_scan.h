#pragma once
// The first stage of a publication: what it will publish. The names checked,
// the game folder walked (tools/publish/game_scan.h) and every file's size
// and time taken, with the served generation's digest of each file that did
// not change since (same size and time as its record says, the same change
// time and inode, and its served copy still the very file noted after the
// last publication: tools/publish/file_identity.h), so that the next stage
// links it instead of reading it.
//
// Thread-safety: plain functions; a publication runs on one thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net/manifest.h"
#include "tools/publish/game_scan.h"
#include "tools/publish/output_folder.h"

namespace ondrel {

struct PlannedFile {
    SourceFile file;
    uint64_t size = 0;
    int64_t mtime = 0;  // taken before reading: a file changed while read is read again next time
    FileStat facts{};   // of the same stat, noted for the next publication
    // Its digest in the served generation when unchanged since; empty otherwise.
    std::string servedSha256{};
};

struct ScanResult {
    GameManifest header;             // slug, name and launch; no files
    std::vector<PlannedFile> files;  // ordered byte-wise by path
};

// The manifest's header from the options' slug, name (the slug when empty)
// and launch path; nothing when the slug breaks the rule or the name is not
// UTF-8.
std::optional<GameManifest> publicationHeader(const std::string& slug, const std::string& name,
                                              const std::string& launch, std::vector<std::string>& problems);

// The files of the canonical game folder `game` against what `served` holds
// (with `rehash`, every file is taken as changed). Nothing when a file cannot
// be published, there are none or more than the launcher takes, or the
// launch path is not one of them.
std::optional<ScanResult> scanPublication(GameManifest header, const std::filesystem::path& game,
                                          const ServedGeneration& served, bool rehash,
                                          std::vector<std::string>& problems);

}  // namespace ondrel
