#pragma once
// The output folder of a publication, opened for one run: where it is, the
// lock that keeps other publications out, and what it serves now
// (tools/publish/published_layout.h).
//
// Thread-safety: a publication runs on one thread; the lock keeps other
// processes' publications out for as long as the OutputFolder lives.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "storage/digest_cache.h"
#include "tools/publish/file_identity.h"
#include "tools/publish/published_layout.h"

namespace ondrel {

// What the folder serves before this run: the generation `current` names,
// the publication in the layout before generations, or nothing.
struct ServedGeneration {
    std::optional<uint64_t> number{};  // a generation's; none for the layout before them or nothing
    std::filesystem::path dir{};       // holds its files/, blocks/ and record; empty when nothing is served
    DigestCache record{};              // no entries when nothing is served
    FileIdentities identities{};       // none from an earlier publisher
};

struct OutputFolder {
    std::filesystem::path path;  // canonical
    UniqueFd lock;               // on kPublishLockName, held for the run
    ServedGeneration served;

    std::filesystem::path generationsDir() const { return path / kGenerationsFolder; }
    std::filesystem::path generationDir(uint64_t number) const { return generationsDir() / std::to_string(number); }
    std::filesystem::path objectsDir() const { return path / kObjectsFolder; }
    // The top-level record of the layout before generations is still there.
    bool previousLayoutLeft() const;
};

// Generations are named by decimal numbers counting up from 1.
std::optional<uint64_t> generationNumber(std::string_view name);
// The generation folders by number; false when the folder cannot be read.
bool listGenerations(const OutputFolder& out, std::map<uint64_t, std::filesystem::path>& generations);

// `outDir` for a publication of the canonical game folder `game`: it may not
// lie inside the game folder or hold it, and must be new, empty or an
// earlier publication (whose old generations are deleted, so nothing else
// may be there). Made when missing, locked, marked as a publication (its
// generations folder) and read for what it serves. Problems go to `problems`.
std::optional<OutputFolder> openForPublication(const std::filesystem::path& game, const std::filesystem::path& outDir,
                                               std::vector<std::string>& problems);

// An earlier publication's folder with a served generation, locked.
std::optional<OutputFolder> openPublished(const std::filesystem::path& outDir, std::vector<std::string>& problems);

}  // namespace ondrel
