// Start-up: ask the server for the manifest and check it.
#include "core/release/manifest_fetch.h"

#include <utility>

#include "core/release/body_request.h"
#include "net/protocol_rules.h"

namespace ondrel {

namespace {

// Called only after answerFailure found nothing, so `status` is 200 in each failure made here.
Failure rejectionFailure(const ManifestCheck& check, long status) {
    switch (check.problem) {
    case ManifestProblem::None:
        return {};
    case ManifestProblem::NotAccepted:
        return Failure{.kind = FailureKind::UnexpectedAnswer, .status = status};
    case ManifestProblem::BadSlug:
        return Failure{.kind = FailureKind::BadSlug, .status = status};
    case ManifestProblem::UnsafeLaunchPath:
        return Failure{.kind = FailureKind::UnsafeLaunchPath, .status = status};
    case ManifestProblem::NoFiles:
        return Failure{.kind = FailureKind::NoFiles, .status = status};
    case ManifestProblem::BadEntry:
        return Failure{.kind = FailureKind::BadManifestEntry, .status = status, .path = check.path};
    }
    return {};
}

ManifestFetchResult fetchFrom(const std::string& url, Method method, const NetLimits& limits, StopToken stop) {
    const BodyAnswer answer = requestBody(url, method, kMaxManifestBytes, limits.manifestTimeoutMs, limits, stop);
    ManifestFetchResult result;
    // Tested before the answer is judged: a stopped transfer ends with CURLE_ABORTED_BY_CALLBACK,
    // which answerFailure would report as NoConnection.
    if (stop.stopped()) return {.outcome = Outcome::stopped()};
    Failure failure = answerFailure(answer);
    // The body is parsed only when the request itself succeeded. checkManifest is given
    // result.manifest to fill, so a failure returns a fresh result instead of whatever was written
    // there.
    if (!failure) failure = rejectionFailure(checkManifest(answer.body, result.manifest), answer.status);
    if (failure) return {.outcome = Outcome::failed(std::move(failure))};
    // Digest and size describe the bytes received, not the parsed manifest; the release check
    // compares both with the signed statement.
    result.sha256 = answer.sha256;
    result.bytes = answer.body.size();
    return result;
}

}  // namespace

ManifestFetchResult fetchManifest(const std::string& server, const NetLimits& limits, StopToken stop) {
    return fetchFrom(server + kManifestPath, Method::Post, limits, stop);
}

ManifestFetchResult fetchManifestObject(const std::string& server, const std::string& sha256, const NetLimits& limits,
                                        StopToken stop) {
    // Tested before the text becomes part of the address, so anything but a SHA-256 in hex fails
    // without a request. The digest of what comes back is not compared here: the release check
    // does that with result.sha256.
    if (!isSha256Hex(sha256)) return {.outcome = Outcome::failed(Failure{.kind = FailureKind::UnexpectedAnswer})};
    return fetchFrom(server + kObjectsPrefix + sha256, Method::Get, limits, stop);
}

}  // namespace ondrel
