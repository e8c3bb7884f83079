#pragma once
// `ondrel-publish keys`: a new signed key list (net/key_list.h) in an
// output folder, served beside the statement:
//
//   <out>/keys/<N>        every list ever published, by version (/api/keys/<N>)
//   <out>/keys/current    a copy of the newest one (/api/keys)
//
// N is one more than the highest there. The version's file is written
// first, then `current` replaced, each crash-safe, so a launcher that walks
// missed versions finds every one that was ever in force.
//
// Thread-safety: runs on one thread, under the output lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "net/release_keys.h"

namespace ondrel {

constexpr const char* kKeyListFolder = "keys";
constexpr const char* kCurrentKeyListName = "current";
constexpr int kDefaultKeyListDays = 180;

struct KeyListPublication {
    std::filesystem::path outDir;
    std::vector<std::filesystem::path> rootKeys{};     // secret keys of the roots that sign
    std::vector<std::filesystem::path> releaseKeys{};  // public key files of the delegated keys
    std::vector<std::filesystem::path> newRoots{};     // public key files; none: the roots stay
    size_t threshold = 0;                              // with new roots: how many of them must sign
    int expiresDays = kDefaultKeyListDays;
    int64_t now = 0;  // seconds since 1970
};

struct KeyListPublished {
    bool ok = false;
    uint64_t version = 0;
    std::vector<std::string> problems;
};

// Refused, with nothing written, when a key cannot be read, a key is given
// twice, the threshold does not fit the new roots or fewer of them sign
// than it asks (launchers would refuse the list).
KeyListPublished publishKeyList(const KeyListPublication& publication);

// The release keys of the list in force in `outDir` (keys/current), checked
// against the roots that signed it; nothing when the folder has no list, no
// key when it is damaged.
std::optional<std::vector<PublicKey>> releaseKeysInForce(const std::filesystem::path& outDir);

}  // namespace ondrel
