#pragma once
// The manifest: the server's description of the game and its files, and the
// check that turns a status-200 body into one (or into a Russian message).
#include <cstdint>
#include <string>
#include <vector>

struct FileEntry {
    std::string path;    // relative, "/" separated, passed isSafeRelativePath (net/protocol_rules.h)
    uint64_t size = 0;
    std::string sha256;  // exactly 64 characters, compared byte for byte
};

struct GameManifest {
    std::string slug;
    std::string name;
    std::string launch;  // empty, or a safe relative path
    std::vector<FileEntry> files;
    uint64_t totalSize = 0;
};

// Checks a status-200 body. On success fills `out` and returns true; on
// failure returns false with the user-facing text in `message`.
bool checkManifest(const std::string& body, long status, GameManifest& out, std::string& message);

// Converts a JSON number to a byte count: NaN and negatives give 0, values at
// or above 2^64 the largest value, everything else drops its fraction.
uint64_t sizeFromNumber(double value);
