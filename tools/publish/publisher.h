#pragma once
// Publishing a game: the game folder becomes the tree the distribution server
// serves.
//
//   <out>/current -> generations/<N>       the served generation; nginx serves through this link
//   <out>/generations/<N>/manifest.json    the manifest document (answer of /api/manifest)
//   <out>/generations/<N>/files/<path>     every file, served under /api/download/<path>
//   <out>/generations/<N>/blocks/<sha256>.blk3  the block index of every file of 1 MiB and more,
//                                          named by its digest and layout, served under /api/blocks/
//   <out>/generations/<N>/.ondrel_publish_state  size, time and digest of every file of N
//   <out>/.ondrel_publish_lock             held while a publication runs
//
// A publication builds generation N+1 beside the served one: files unchanged
// since generation N (same size and modification time as recorded there) are
// hard links to N's copies, every other file is copied while it is hashed, so
// each digest belongs to the very bytes served. A large file's block index is
// built in that same read; an unchanged file's index is linked from N, or
// built from the linked copy when N has none (a generation published before
// indexes, or the layout before generations). Files are never hard-linked
// to the game folder: an in-place edit there must not change published bytes.
// When N+1 is complete and on disk, one rename of a fresh link over
// `current` switches manifest and files at once. Until then nothing served
// changes: a refused or failed publication (a full disk included) removes
// its unfinished generation and leaves N serving. N stays until the next
// publication succeeds, so downloads that began from it can finish; older
// generations are removed then.
//
// A folder written before generations existed holds the served publication
// at its top (manifest.json, files/ and .ondrel_publish_state, served by an
// nginx configured that way). It counts as the served generation: the first
// publication links its unchanged files from that files/ tree, builds
// generation 1 and switches `current` to it. Those top-level files are never
// changed or removed here; the operator removes them once nginx serves
// through `current`.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ondrel {

constexpr const char* kCurrentLink = "current";
constexpr const char* kGenerationsFolder = "generations";
constexpr const char* kManifestFileName = "manifest.json";
constexpr const char* kServedFilesFolder = "files";
constexpr const char* kBlockIndexFolder = "blocks";
constexpr const char* kPublishStateName = ".ondrel_publish_state";

struct PublishOptions {
    std::filesystem::path gameFolder;
    std::filesystem::path outDir;
    std::string slug;
    std::string name;    // empty: the slug
    std::string launch;  // relative path of the program to start; must be a published file
    // Called after every chunk read: bytes read so far and bytes to read in all.
    std::function<void(uint64_t done, uint64_t total)> progress;
};

struct PublishResult {
    bool ok = false;
    std::vector<std::string> problems;  // when !ok: one line per problem, naming its file
    size_t files = 0;                   // files in the manifest
    uint64_t bytes = 0;                 // their total size
    size_t hashedFiles = 0;             // files read this time (new or changed)
    uint64_t hashedBytes = 0;
    size_t removedFiles = 0;  // files of the previous generation no longer published
    size_t indexedFiles = 0;  // block indexes built this time
    // Bytes of unchanged files read only to build the block index the served
    // generation lacked.
    uint64_t indexReadBytes = 0;
    // The top-level manifest.json, files/ and record of the layout before
    // generations are still in the output folder.
    bool previousLayoutLeft = false;
};

PublishResult publishGame(const PublishOptions& options);

}  // namespace ondrel
