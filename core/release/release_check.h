#pragma once
// The signed release check, after the manifest arrives and before anything
// is verified, downloaded or started. With trusted keys (LauncherHooks), the
// key list is checked first (core/release/key_list_check.h); then the
// server's release statement (net/release_statement.h) must be signed by a
// key it delegates (or by a root, where one root is enough), name this game and the very manifest received, be unexpired by
// the hooks' wall clock, and carry a release number not lower than the
// highest this launcher accepted for this game under the trust that vouches
// for it (storage/accepted_releases.h): under a key list the roots, across
// release key rotations and root hand-overs (until their number is first
// written, any key's in its place); without one the signing root. That
// number is then recorded, with its
// manifest's digest, before anything else happens. An older one leaves the
// player on the accepted release when its manifest is still served. Without trusted keys nothing is asked or checked.
//
// Thread-safety: runs on the controller's worker.
#include <filesystem>
#include <string>

#include "core/launcher_hooks.h"
#include "core/outcome.h"
#include "core/release/manifest_fetch.h"
#include "net/release_addresses.h"
#include "platform/stop_token.h"

namespace ondrel {

struct ReleaseCheckInput {
    std::string serverUrl;
    std::filesystem::path gameFolder;  // the manifest's game's folder: where the accepted number is kept
    // With no manifest fetched yet: the install folder, in which the game's
    // folder is the one the statement's slug names.
    std::filesystem::path installDir{};
};

struct ReleaseCheckResult {
    // Failed: a release failure (ReleaseNotSigned, ReleaseExpired,
    // ReleaseRolledBack), the statement request's own, or CannotSave when
    // the accepted number could not be recorded.
    Outcome outcome{};
    ReleaseAddresses addresses{};  // when Done: where the release's files come from
    // ReleaseExpired for the very release this launcher accepted before (a
    // clock running ahead, a server that stopped renewing): the manifest
    // checked out but for its age, and its installed files may be started.
    bool acceptedBefore = false;
    // Done with the manifest of the release accepted before in place of an
    // older one the server offered: the installed release stays.
    bool keptAccepted = false;
};

// `fetched` is the manifest as it arrived. When the statement names another
// manifest of the same game (one published a moment before or after the
// other was read), the signed one is fetched from its content address and
// takes its place if it is there and matches. An empty `fetched` (no
// manifest asked for yet) is filled the same way, from the content address
// the verified statement names, and only when the server keeps none there
// by the manifest request: an address that never changes, so a caching edge
// or a CDN answers it on a release day instead of the origin.
ReleaseCheckResult checkRelease(const ReleaseCheckInput& input, ManifestFetchResult& fetched, StopToken stop,
                                const LauncherHooks& hooks);

}  // namespace ondrel
