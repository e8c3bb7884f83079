#pragma once
// The signed key list: which online release keys the offline root keys
// delegate, until when, and optionally which roots (and how many of them)
// take over. Served at kKeyListPath.
//
//   ondrel-keys 1
//   signature <signing root's public key> <its signature>   <- one line per root that signed
//   version 4                               <- the body starts here: signed as
//   expires 1750000000                         kKeyListDomain followed by its
//   release-key <public key>                   exact bytes
//   release-key <public key>
//   root <public key>                       <- optional: the roots from this version on
//   threshold 2                             <- with roots only: how many must sign
//
// Every line ends in "\n". Nothing of the body is read before enough
// signatures check out; a key signing twice counts once. `version` grows
// with every list; `expires` is seconds since 1970 (UTC).
//
// Thread-safety: plain functions of their arguments.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/release_keys.h"

namespace ondrel {

// Larger bodies are not key lists; the launcher stops reading there.
constexpr size_t kMaxKeyListBytes = 8192;
constexpr size_t kMaxKeyListSignatures = 16;
constexpr size_t kMaxReleaseKeys = 32;
constexpr size_t kMaxRoots = 16;
// What the signatures cover before the body, so that no statement or other
// signed text of a root can pass for a key list.
constexpr std::string_view kKeyListDomain{"ondrel key list v1\n"};

struct KeyList {
    uint64_t version = 0;                  // 1 or more
    int64_t expiresAt = 0;                 // seconds since 1970
    std::vector<PublicKey> releaseKeys{};  // at least one, none twice
    std::vector<PublicKey> roots{};        // empty: the roots stay as they were
    size_t threshold = 0;                  // with roots: 1 to their count
};

// The roots a launcher checks key lists against and how many must sign.
struct RootSet {
    std::vector<PublicKey> roots{};
    size_t threshold = 1;
};

// The list signed by every key of `signers`. The fields must be within the
// reader's ranges (the publisher checks them first).
std::string writeKeyList(const KeyList& list, const std::vector<const SecretKey*>& signers);

// The list in `bytes` when it is one, well-formed, signed by
// `trusted.threshold` distinct roots of `trusted` and, when it names roots,
// also by its own threshold of those; nothing otherwise. Expiry and version
// are the caller's to compare.
std::optional<KeyList> readKeyList(std::string_view bytes, const RootSet& trusted);

// The keys of the signature lines of `bytes`, whether their signatures
// check out or not (readKeyList checks them); empty when `bytes` is no key
// list. For the publisher, which reads its own lists without the roots.
std::vector<PublicKey> keyListSigners(std::string_view bytes);

}  // namespace ondrel
