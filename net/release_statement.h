#pragma once
// The signed release statement: what the publisher's key says about one
// release of a game, served beside the manifest (kReleasePath).
//
//   ondrel-release 1
//   key <the signing public key: 44 base64 characters>
//   signature <88 base64 characters>
//   slug ondrel-quest                  <- the body starts here: signed as
//   release 7                             kStatementDomain followed by its
//   manifest-sha256 <64 hex digits>       exact bytes
//   manifest-size 18234
//   signed 1734400000
//   expires 1735609600
//   objects yes
//
// Every line ends in "\n". The reader looks at nothing of the body before
// the signature checks out against one of the trusted keys; then every field
// must be there once, in this order, within its range. `release` grows with
// every publication of a folder; `signed` and `expires` are seconds since
// 1970 (UTC); `objects yes` says that every file and block index is also
// served at kObjectsPrefix + its SHA-256, and the manifest too.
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

// Larger bodies are not statements; the launcher stops reading there.
constexpr size_t kMaxStatementBytes = 4096;
// What the signature covers before the body, so that no other signed text
// of the same key can pass for a statement.
constexpr std::string_view kStatementDomain{"ondrel release statement v1\n"};
// The largest release number and time a statement may carry.
constexpr uint64_t kMaxReleaseNumber = 999999999999999;
constexpr int64_t kMaxStatementTime = 253402300799;  // 9999-12-31 23:59:59 UTC

struct ReleaseStatement {
    std::string slug;
    uint64_t release = 0;
    std::string manifestSha256;  // 64 lowercase hexadecimal digits
    uint64_t manifestSize = 0;
    int64_t signedAt = 0;
    int64_t expiresAt = 0;  // after signedAt
    bool objects = false;
    PublicKey signer{};  // read: the trusted key that signed it (writeStatement takes its key apart)
};

// The statement signed with `key`. The fields must be within the reader's
// ranges (the publisher checks them first).
std::string writeStatement(const ReleaseStatement& statement, const SecretKey& key);

// The statement in `bytes` when it is one, signed by one of `trusted`, with
// every field well-formed and in range; nothing otherwise.
std::optional<ReleaseStatement> readStatement(std::string_view bytes, const std::vector<PublicKey>& trusted);

}  // namespace ondrel
