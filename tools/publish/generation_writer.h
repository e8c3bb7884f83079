#pragma once
// The second stage of a publication: the next generation written beside the
// served one from a scan (tools/publish/publish_scan.h). Unchanged files are
// hard links to the served generation's copies; every other file is read
// once, hashed and copied, its block index built in the same read; the
// manifest and the record follow, every file, index and the manifest go
// into the object store, and everything is flushed to disk. Nothing served
// changes here: `current` still names the served generation.
//
// Thread-safety: a publication runs on one thread, under the output lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/publish/output_folder.h"
#include "tools/publish/publish_scan.h"

namespace ondrel {

// A written generation, not yet served. Unless switched to (`switched`), it
// goes when this value does, with the objects it added to the store, so a
// failed publication leaves nothing of itself behind.
class WrittenGeneration {
public:
    WrittenGeneration() = default;
    ~WrittenGeneration();
    WrittenGeneration(WrittenGeneration&& other) noexcept;
    WrittenGeneration& operator=(WrittenGeneration&&) = delete;
    WrittenGeneration(const WrittenGeneration&) = delete;
    WrittenGeneration& operator=(const WrittenGeneration&) = delete;

    uint64_t number = 0;  // also the release number
    std::filesystem::path dir;
    GameManifest manifest;       // as served
    std::string manifestSha256;  // of manifest.json's bytes
    uint64_t manifestBytes = 0;
    size_t hashedFiles = 0;  // files read this time (new or changed)
    uint64_t hashedBytes = 0;
    size_t indexedFiles = 0;      // block indexes built this time
    uint64_t indexReadBytes = 0;  // bytes of unchanged files read only for their index
    std::vector<std::filesystem::path> addedObjects;
    bool switched = false;
};

// Called after every chunk read: bytes read so far and bytes to read in all.
using ReadProgressReport = std::function<void(uint64_t done, uint64_t total)>;

// Writes the next generation of `out` from `scan`; nothing (with problems)
// when it failed. Generations above the served one were left by a
// publication that crashed; they go first.
std::optional<WrittenGeneration> writeGeneration(const OutputFolder& out, const ScanResult& scan,
                                                 const ReadProgressReport& progress,
                                                 std::vector<std::string>& problems);

}  // namespace ondrel
