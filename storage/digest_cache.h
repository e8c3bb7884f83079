#pragma once
// Remembered size, modification tick count and digest of confirmed files of
// one game folder, stored in its ".ondrel_state".
//
// Thread-safety: a value type; one thread at a time.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace ondrel {

struct DigestEntry {
    uint64_t size = 0;
    int64_t mtime = 0;
    std::string sha256;

    bool operator==(const DigestEntry&) const = default;
};

struct DigestCache {
    std::filesystem::path statePath;
    std::map<std::string, DigestEntry> entries;  // std::less<std::string>: byte-wise order

    // Adds the entries found in statePath; lines that do not parse are skipped.
    void load();
    // Replaces statePath with `entries` (crash-safe; see replaceFileContents),
    // creating the game folder first. False when it failed.
    bool save() const;

    // The file's reader and writer on text: read() adds the entries of
    // `text`, one "sha256<TAB>size<TAB>mtime<TAB>path" line each; text() is
    // what save() writes, and reads back as the same entries.
    void read(std::string_view text);
    std::string text() const;
};

// Last-write time (following symbolic links) as nanoseconds relative to
// 2174-01-01 00:00:00 UTC; 0 when it cannot be read or does not fit in 64 bits.
int64_t mtimeTicks(const std::filesystem::path& path);
// The same count for a time given as seconds and nanoseconds since 1970.
int64_t mtimeTicksFromUnix(int64_t seconds, int64_t nanoseconds);

}  // namespace ondrel
