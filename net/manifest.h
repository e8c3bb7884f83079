#pragma once
// The manifest: the server's description of the game and its files, and the
// check that turns a status-200 body into one (or says what is wrong).
#include <cstdint>
#include <string>
#include <vector>

namespace ondrel {

struct FileEntry {
    std::string path;  // relative, "/" separated, passed isSafeRelativePath (net/protocol_rules.h)
    uint64_t size = 0;
    std::string sha256;  // exactly 64 characters, compared byte for byte
    // The name of its block index under /api/blocks/ (isValidBlockIndexName);
    // empty when the entry names none or names one that breaks the rule.
    std::string blocks{};
    // The SHA-256 of that index's bytes (isSha256Hex); empty when the entry
    // gives none, gives a malformed one or names no index.
    std::string blocksSha256{};
};

struct GameManifest {
    std::string slug;
    std::string name;
    std::string launch;  // empty, or a safe relative path
    std::vector<FileEntry> files;
    uint64_t totalSize = 0;
};

enum class ManifestProblem : int32_t {
    None,
    NotAccepted,  // not JSON, or "ok" is not true
    BadSlug,
    UnsafeLaunchPath,
    NoFiles,   // "files" missing, empty or too long
    BadEntry,  // `path` names the entry
};

struct ManifestCheck {
    ManifestProblem problem = ManifestProblem::None;
    std::string path;
};

// Checks a status-200 body. Fills `out` only when the problem is None.
ManifestCheck checkManifest(const std::string& body, GameManifest& out);

// Converts a JSON number to a byte count: NaN and negatives give 0, values at
// or above 2^64 the largest value, everything else drops its fraction.
uint64_t sizeFromNumber(double value);

}  // namespace ondrel
