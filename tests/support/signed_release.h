#pragma once
// The statement of a release as ondrel-publish signs it, for tests that
// serve signed releases: this manifest's bytes, signed a day before `now`,
// expiring 13 days after it, its files at content addresses.
// Thread-safety: a pure function.
#include <cstdint>
#include <string>

#include "net/release_statement.h"
#include "tests/support/manifest_json.h"

namespace ondrel {

inline ReleaseStatement statementFor(const std::string& slug, uint64_t release, const std::string& manifestJson,
                                     int64_t now) {
    constexpr int64_t kDay = 86400;
    return ReleaseStatement{.slug = slug,
                            .release = release,
                            .manifestSha256 = sha256Hex(manifestJson),
                            .manifestSize = manifestJson.size(),
                            .signedAt = now - kDay,
                            .expiresAt = now + 13 * kDay,
                            .objects = true};
}

}  // namespace ondrel
