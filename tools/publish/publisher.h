#pragma once
// Publishing a game: the game folder becomes the tree the distribution server
// serves (tools/publish/published_layout.h), in three stages, each handing
// its result on as a value of its own:
//
//   scan     (publish_scan.h)       what is published, and which files did not
//                                   change since the served generation
//   write    (generation_writer.h)  generation N+1 beside the served one:
//                                   unchanged files hard-linked, the others
//                                   read once, hashed and copied, block
//                                   indexes, objects, manifest, record, all
//                                   flushed to disk
//   switch   (release_switch.h)     with a key, the signed release statement;
//                                   then one rename of a fresh link over
//                                   `current`, and the old generations and
//                                   objects pruned
//
// Files are never hard-linked to the game folder: an in-place edit there
// must not change published bytes. Until the switch nothing served changes:
// a refused or failed publication (a full disk included) removes its
// unfinished generation and its objects and leaves N serving. N stays until
// the next publication succeeds, so downloads that began from it can finish.
//
// A folder written before generations existed counts as the served
// generation: the first publication links its unchanged files from its
// files/ tree, builds generation 1 and switches `current` to it; those
// top-level files are never changed or removed here.
//
// Thread-safety: one publication per output folder at a time (a lock file
// keeps other processes out); the functions run on the caller's thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/publish/published_layout.h"
#include "tools/publish/release_switch.h"

namespace ondrel {

struct PublishOptions {
    std::filesystem::path gameFolder;
    std::filesystem::path outDir;
    std::string slug;
    std::string name;    // empty: the slug
    std::string launch;  // relative path of the program to start; must be a published file
    // Called after every chunk read: bytes read so far and bytes to read in all.
    std::function<void(uint64_t done, uint64_t total)> progress{};
    // With a key, the release is signed (`now` 0: the wall clock's time).
    ReleaseSigning signing{};
    // Every file read anew, none taken as unchanged from the served generation.
    bool rehash = false;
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
    uint64_t release = 0;  // the new generation's number
};

PublishResult publishGame(const PublishOptions& options);

struct ResignResult {
    bool ok = false;
    std::vector<std::string> problems;
    uint64_t release = 0;  // the served one, signed anew
};

// Renews the statement of the release `outDir` serves (ReleaseSigning needs
// a key here): the same release number and manifest, a new expiry.
ResignResult resignRelease(const std::filesystem::path& outDir, const ReleaseSigning& signing);

}  // namespace ondrel
