#include "core/release/release_check.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/release/body_request.h"
#include "core/release/key_list_check.h"
#include "net/release_statement.h"
#include "storage/accepted_releases.h"
#include "storage/install_layout.h"

namespace ondrel {

namespace {

ReleaseCheckResult failed(FailureKind kind, std::string path = {}) {
    return {.outcome = Outcome::failed(Failure{.kind = kind, .path = std::move(path)})};
}

bool names(const ReleaseStatement& statement, const ManifestFetchResult& manifest) {
    return statement.slug == manifest.manifest.slug && statement.manifestSha256 == manifest.sha256 &&
           statement.manifestSize == manifest.bytes;
}

// The manifest the statement signed in place of `fetched`, when the server
// keeps it at its content address; false when it does not match.
bool takeSignedManifest(const std::string& server, const ReleaseStatement& statement, ManifestFetchResult& fetched,
                        StopToken stop, const LauncherHooks& hooks) {
    if (!statement.objects) return false;
    ManifestFetchResult signedOne = fetchManifestObject(server, statement.manifestSha256, hooks.limits, stop);
    if (signedOne.outcome.ending != Ending::Done || !names(statement, signedOne)) return false;
    fetched = std::move(signedOne);
    return true;
}

// The manifest for a check that started without one: the one the verified
// statement names, from its content address, else the manifest request.
Outcome fetchNamedManifest(const std::string& server, const ReleaseStatement& statement, ManifestFetchResult& fetched,
                           StopToken stop, const LauncherHooks& hooks) {
    if (takeSignedManifest(server, statement, fetched, stop, hooks)) return {};
    if (stop.stopped()) return Outcome::stopped();
    fetched = fetchManifest(server, hooks.limits, stop);
    return fetched.outcome;
}

// An older statement than the one accepted (a cache that kept it a little
// longer, or a replay): the accepted release's manifest, signed before and
// noted by its digest, takes its place when the server still has it at its
// content address, so the player stays on the installed release; without
// it, the older release is refused. Nothing older is ever installed.
ReleaseCheckResult keepAccepted(const ReleaseCheckInput& input, const std::string& acceptedSha256,
                                ManifestFetchResult& fetched, StopToken stop, const LauncherHooks& hooks) {
    if (acceptedSha256.empty()) return failed(FailureKind::ReleaseRolledBack);
    ManifestFetchResult kept = fetchManifestObject(input.serverUrl, acceptedSha256, hooks.limits, stop);
    if (stop.stopped()) return {.outcome = Outcome::stopped()};
    if (kept.outcome.ending != Ending::Done || kept.sha256 != acceptedSha256 ||
        kept.manifest.slug != fetched.manifest.slug)
        return failed(FailureKind::ReleaseRolledBack);
    fetched = std::move(kept);
    return {.addresses = {.serverUrl = input.serverUrl, .signedRelease = true, .byContent = true},
            .keptAccepted = true};
}

// Where the accepted number is written: the roots' line under a key list,
// and the signing key's.
std::vector<std::string> sourcesOf(const KeyListCheckResult& keys, const ReleaseStatement& statement) {
    std::vector<std::string> sources;
    if (!keys.rootsDigest.empty()) sources.push_back(rootsSource(keys.rootsDigest));
    sources.push_back(keySource(publicKeyText(statement.signer)));
    return sources;
}

}  // namespace

ReleaseCheckResult checkRelease(const ReleaseCheckInput& input, ManifestFetchResult& fetched, StopToken stop,
                                const LauncherHooks& hooks) {
    const std::string& server = input.serverUrl;
    if (!hooks.trust.checked) return {.addresses = {.serverUrl = server}};
    // The keys the statement may be signed by come from the key list.
    KeyListCheckResult keys = checkKeyList(server, stop, hooks);
    if (keys.outcome.ending != Ending::Done) return {.outcome = std::move(keys.outcome)};
    const BodyAnswer answer = requestBody(server + kReleasePath, Method::Get, kMaxStatementBytes,
                                          hooks.limits.manifestTimeoutMs, hooks.limits, stop);
    if (stop.stopped()) return {.outcome = Outcome::stopped()};
    if (Failure failure = signedTextFailure(answer)) return {.outcome = Outcome::failed(std::move(failure))};
    // Nothing of the statement is read before its signature checks out.
    const std::optional<ReleaseStatement> statement = readStatement(answer.body, keys.statementKeys);
    if (!statement) return failed(FailureKind::ReleaseNotSigned);
    ReleaseCheckInput in = input;
    if (fetched.sha256.empty()) {
        if (Outcome got = fetchNamedManifest(server, *statement, fetched, stop, hooks); got.ending != Ending::Done)
            return {.outcome = std::move(got)};
        in.gameFolder = gameDir(input.installDir, fetched.manifest.slug);
    }
    if (statement->slug != fetched.manifest.slug) return failed(FailureKind::ReleaseNotSigned);
    if (!names(*statement, fetched) && !takeSignedManifest(server, *statement, fetched, stop, hooks)) {
        if (stop.stopped()) return {.outcome = Outcome::stopped()};
        return failed(FailureKind::ReleaseNotSigned);
    }
    // Under a key list the accepted number is the roots', so that a rotated
    // release key does not count from nothing; the signing key's line is
    // written beside it for an earlier launcher. Until the roots' line is
    // first written, every key's line counts in its place (a launcher from
    // before counted by key); this address's line, from before keys, too.
    const std::vector<std::string> sources = sourcesOf(keys, *statement);
    std::vector<std::string> counted = sources;
    counted.push_back(server);
    const bool beforeRoots =
        !keys.rootsDigest.empty() && !acceptedRelease(in.gameFolder, rootsSource(keys.rootsDigest), statement->slug);
    const std::optional<AcceptedRelease> accepted =
        highestAccepted(in.gameFolder, statement->slug, counted, beforeRoots);
    if (const int64_t now = hooks.wallClock(); now >= statement->expiresAt)
        return {.outcome = Outcome::failed(
                    Failure{.kind = FailureKind::ReleaseExpired, .expiresAt = statement->expiresAt, .clock = now}),
                .acceptedBefore = accepted && accepted->release == statement->release};
    if (accepted && statement->release < accepted->release)
        return keepAccepted(in, accepted->manifestSha256, fetched, stop, hooks);
    if (!recordAcceptedRelease(in.gameFolder, sources, statement->slug, statement->release, fetched.sha256))
        return failed(FailureKind::CannotSave, kAcceptedReleaseName);
    return {.addresses = {.serverUrl = server, .signedRelease = true, .byContent = statement->objects}};
}

}  // namespace ondrel
