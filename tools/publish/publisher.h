#pragma once
// Publishing a game: the game folder becomes the tree the distribution server
// serves.
//
//   <out>/manifest.json          the manifest document (answer of /api/manifest)
//   <out>/files/<path>           every file, served under /api/download/<path>
//   <out>/.ondrel_publish_state  size, time and digest of every published file
//   <out>/.ondrel_publish_lock   held while a publication runs
//
// Files are copied (never hard-linked: an in-place edit of the game folder
// would otherwise change bytes under a published digest), and each digest is
// computed from the very bytes written to the served tree. A re-publish reads
// only files whose size or modification time changed since the last one.
// Changed files are staged first and moved into place together, the manifest
// is replaced atomically after them, and files no longer listed are removed
// last, so a refused or failed publication leaves the previous one serving.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

constexpr const char* kManifestFileName = "manifest.json";
constexpr const char* kServedFilesFolder = "files";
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
    size_t removedFiles = 0;            // stale files taken out of the served tree
};

PublishResult publishGame(const PublishOptions& options);
