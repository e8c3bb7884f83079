#pragma once
// The last stage of a publication: with a signing key, the release statement
// (net/release_statement.h) of the written generation goes into it; then a
// new link to it is renamed over `current`, one rename(2), so that nginx
// serves either all of the old generation or all of the new; then every
// generation but the new one and the one it replaced goes, with every object
// neither of them holds. The replaced generation and its objects stay until
// the next publication, so downloads that began from it can finish.
//
// Also the renewal of the served generation's statement (`resign`): the same
// release, signed anew with a later expiry, nothing else changed.
//
// Thread-safety: a publication runs on one thread, under the output lock.
#include <cstdint>
#include <string>
#include <vector>

#include "net/release_keys.h"
#include "tools/publish/generation_writer.h"
#include "tools/publish/output_folder.h"

namespace ondrel {

constexpr int kDefaultExpiryDays = 14;
constexpr int kMaxExpiryDays = 3650;

struct ReleaseSigning {
    const SecretKey* key = nullptr;  // none: the release is published unsigned
    int expiresDays = kDefaultExpiryDays;
    int64_t now = 0;  // seconds since 1970: when it is signed
    // The key may differ from the one the served statement was signed with
    // (a key change the operator means; players must trust the new key).
    bool newKey = false;
};

// Whether `signing` may sign in `out`: without a key, where nothing signed
// is served, or with the key the served statement was signed with, unless
// `newKey` says another is meant. Otherwise every player trusting the
// served key would refuse the next check: false with a problem.
bool signingKeyFits(const OutputFolder& out, const ReleaseSigning& signing, std::vector<std::string>& problems);

// Signs `written` when `signing` has a key and switches `current` to it
// (written.switched from then on); false with problems when it could not,
// leaving what is served as it was.
bool switchToGeneration(const OutputFolder& out, WrittenGeneration& written, const ReleaseSigning& signing,
                        std::vector<std::string>& problems);

// Replaces the served generation's statement with one signed now with
// `signing`'s key (crash-safe: the old or the new statement, whole). The
// release number, manifest and files stay as they are.
bool resignServed(const OutputFolder& out, const ReleaseSigning& signing, std::vector<std::string>& problems);

}  // namespace ondrel
