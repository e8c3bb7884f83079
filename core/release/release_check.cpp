#include "core/release/release_check.h"

#include <optional>
#include <utility>

#include "core/release/body_request.h"
#include "net/release_statement.h"
#include "storage/accepted_releases.h"
#include "storage/install_layout.h"

namespace ondrel {

namespace {

ReleaseCheckResult failed(FailureKind kind, std::string path = {}) {
    return {.outcome = Outcome::failed(Failure{.kind = kind, .path = std::move(path)})};
}

// What the statement request's answer means when it is not a statement:
// its own failure for rate limiting, no connection and server failures;
// no statement for any other status or a body longer than one can be.
Failure statementFailure(const BodyAnswer& answer) {
    if (answer.status == 200 && answer.result == CURLE_WRITE_ERROR) return {.kind = FailureKind::ReleaseNotSigned};
    Failure failure = answerFailure(answer);
    if (failure.kind == FailureKind::UnexpectedAnswer) return {.kind = FailureKind::ReleaseNotSigned};
    return failure;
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

}  // namespace

ReleaseCheckResult checkRelease(const ReleaseCheckInput& input, ManifestFetchResult& fetched, StopToken stop,
                                const LauncherHooks& hooks) {
    const std::string& server = input.serverUrl;
    if (!hooks.trust.checked) return {.addresses = {.serverUrl = server}};
    const BodyAnswer answer = requestBody(server + kReleasePath, Method::Get, kMaxStatementBytes,
                                          hooks.limits.manifestTimeoutMs, hooks.limits, stop);
    if (stop.stopped()) return {.outcome = Outcome::stopped()};
    if (Failure failure = statementFailure(answer)) return {.outcome = Outcome::failed(std::move(failure))};
    // Nothing of the statement is read before its signature checks out.
    const std::optional<ReleaseStatement> statement = readStatement(answer.body, hooks.trust.keys);
    if (!statement || statement->slug != fetched.manifest.slug) return failed(FailureKind::ReleaseNotSigned);
    if (!names(*statement, fetched) && !takeSignedManifest(server, *statement, fetched, stop, hooks)) {
        if (stop.stopped()) return {.outcome = Outcome::stopped()};
        return failed(FailureKind::ReleaseNotSigned);
    }
    if (hooks.wallClock() >= statement->expiresAt) return failed(FailureKind::ReleaseExpired);
    const std::optional<uint64_t> accepted = acceptedRelease(input.gameFolder, server, statement->slug);
    if (accepted && statement->release < *accepted) return failed(FailureKind::ReleaseRolledBack);
    if ((!accepted || statement->release > *accepted) &&
        !recordAcceptedRelease(input.gameFolder, server, statement->slug, statement->release))
        return failed(FailureKind::CannotSave, kAcceptedReleaseName);
    return {.addresses = {.serverUrl = server, .signedRelease = true, .byContent = statement->objects}};
}

}  // namespace ondrel
