#pragma once
// The key list check, before the release statement's. The server's key list
// (net/key_list.h, kKeyListPath) must be signed by the threshold of distinct
// roots in force, be unexpired by the hooks' wall clock and not older than
// the highest version this launcher accepted; when it no longer checks out
// against the roots in force, the versions after the accepted one are walked
// in order (kKeyListVersionPrefix + number), each signed by the roots of the
// one before and, when it names new roots, by its own threshold of those.
// Only after every check passed is the result recorded
// (storage/accepted_key_list.h, crash-safe, in hooks.keyListRecord).
//
// The roots in force are the product's trusted keys and threshold
// (hooks.trust) until a list replaces them; a record grown from other roots
// (a package that ships new ones) is passed over. A server without a key
// list (404) leaves the accepted list in force: publications signed by a
// root alone keep working where the threshold is 1.
//
// Thread-safety: runs on the controller's worker.
#include <string>
#include <vector>

#include "core/launcher_hooks.h"
#include "core/outcome.h"
#include "net/release_keys.h"
#include "platform/stop_token.h"

namespace ondrel {

// How many missed versions one check walks at most.
constexpr int kMaxKeyListWalk = 64;

struct KeyListCheckResult {
    // Failed: ReleaseNotSigned (no list signed by the roots in force),
    // ReleaseExpired (the list's expiry), ReleaseRolledBack (older than the
    // accepted list), the request's own failure, or CannotSave.
    Outcome outcome{};
    // When Done: the keys a statement may be signed by, the list's release
    // keys while it is unexpired and the roots when one root is enough.
    std::vector<PublicKey> statementKeys{};
    // When Done with a list in force: the digest of the roots this launcher
    // started from (its product's), the same across every root hand-over it
    // walked since, so that accepted release numbers belong to the roots
    // rather than to a release key that rotates; empty without a list.
    std::string rootsDigest{};
};

KeyListCheckResult checkKeyList(const std::string& serverUrl, StopToken stop, const LauncherHooks& hooks);

}  // namespace ondrel
