// Start-up: ask the server for the manifest and check it.
#include "core/manifest_fetch.h"

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <utility>

#include "core/stoppable_perform.h"
#include "net/curl_handles.h"
#include "net/http.h"
#include "net/manifest.h"
#include "net/protocol_rules.h"

namespace ondrel {

namespace {

struct ManifestAnswer {
    CURLcode result = CURLE_FAILED_INIT;
    long status = 0;  // 0 when no status line arrived
    CappedBody body{{}, kMaxManifestBytes};
};

ManifestAnswer requestManifest(const std::string& server, const NetLimits& limits, StopToken stop) {
    ManifestAnswer answer;
    const CurlEasy easy(curl_easy_init());
    if (!easy) return answer;
    CURL* handle = easy.get();
    const std::string url = server + kManifestPath;
    applyRequestConventions(handle, limits);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limits.manifestTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendCapped);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
    // A close while connecting ends the request within about 100 ms.
    answer.result = performUnlessStopped(handle, stop);
    // Read even after a failed transfer: a 429 whose body broke off is still rate limiting.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

// The failure an answer's status line and transfer result show, in this
// order: rate limiting, no connection, a server failure, any other status.
Failure answerFailure(const ManifestAnswer& answer) {
    if (answer.status == 429) return Failure{.kind = FailureKind::RateLimited, .status = 429};
    if (answer.result != CURLE_OK) {
        return Failure{
            .kind = FailureKind::NoConnection, .status = answer.status, .detail = curl_easy_strerror(answer.result)};
    }
    if (answer.status >= 500) return Failure{.kind = FailureKind::ServerStatus, .status = answer.status};
    if (answer.status != 200) return Failure{.kind = FailureKind::UnexpectedAnswer, .status = answer.status};
    return {};
}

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

}  // namespace

ManifestFetchResult fetchManifest(const std::string& server, const NetLimits& limits, StopToken stop) {
    const ManifestAnswer answer = requestManifest(server, limits, stop);
    ManifestFetchResult result;
    if (stop.stopped()) return {.outcome = Outcome::stopped()};
    Failure failure = answerFailure(answer);
    if (!failure) failure = rejectionFailure(checkManifest(answer.body.bytes, result.manifest), answer.status);
    if (failure) return {.outcome = Outcome::failed(std::move(failure))};
    return result;
}

}  // namespace ondrel
