#pragma once
// What this launcher took from the key lists it accepted: the roots and
// threshold in force, the highest list version, and the release keys and
// expiry of that list. Kept in the launcher's own data folder (never a game
// folder: it is the same for every game and server), so that a server can
// never hand it an older list, revoked keys or roots it replaced.
//
//   ondrel-accepted-keys 1
//   base <64 hex digits: the roots it grew from, see core/release/key_list_check.h>
//   version 4
//   expires 1750000000
//   threshold 2
//   root <public key text>          <- one or more
//   release-key <public key text>   <- one or more
//
// Keys are kept in their text forms; the reader checks only the layout.
//
// Thread-safety: plain functions; one writer at a time (the launcher's
// worker; a second launcher is refused by the instance lock).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondrel {

constexpr const char* kAcceptedKeyListName = "accepted_keys";

struct AcceptedKeyList {
    std::string base;
    uint64_t version = 0;
    int64_t expiresAt = 0;
    size_t threshold = 1;
    std::vector<std::string> roots{};
    std::vector<std::string> releaseKeys{};

    bool operator==(const AcceptedKeyList&) const = default;
};

// The file's record; nothing when there is none or it is not one whole.
std::optional<AcceptedKeyList> readAcceptedKeyList(const std::filesystem::path& file);

// Replaces the file with `accepted` crash-safe (flushed, renamed, folder
// flushed: the old or the new record after a crash, never neither),
// creating its folder when missing. False when it could not be written or a
// value does not fit on its line.
bool saveAcceptedKeyList(const std::filesystem::path& file, const AcceptedKeyList& accepted);

}  // namespace ondrel
