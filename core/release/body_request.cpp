/*
 * Fetches one HTTP answer into memory and sorts it into a Failure. requestBody gives libcurl a
 * HashedBody, which appendHashed fills as the bytes arrive, and moves text, digest, status and
 * transfer result into a BodyAnswer. answerFailure and signedTextFailure then judge that answer
 * without touching the network.
 */
#include "core/release/body_request.h"

#include "core/release/stoppable_perform.h"
#include "net/curl_handles.h"
#include "storage/sha256.h"

namespace ondrel {

namespace {

struct HashedBody {
    CappedBody capped;
    Sha256 hash{};
};

// appendCapped, and the bytes it took into the digest.
size_t appendHashed(char* data, size_t size, size_t count, void* userData) {
    auto* body = static_cast<HashedBody*>(userData);
    // A count below the one offered makes libcurl end the transfer with CURLE_WRITE_ERROR. Hashing
    // just the taken bytes keeps the digest that of the kept body.
    const size_t taken = appendCapped(data, size, count, &body->capped);
    body->hash.update(data, taken);
    return taken;
}

}  // namespace

BodyAnswer requestBody(const std::string& url, Method method, size_t cap, long timeoutMs, const NetLimits& limits,
                       StopToken stop) {
    BodyAnswer answer;
    const CurlEasy easy(curl_easy_init());
    if (!easy) return answer;
    CURL* handle = easy.get();
    HashedBody body{.capped = {{}, cap}};
    applyRequestConventions(handle, limits);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    if (method == Method::Post) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // With POST set and no fields given, libcurl would read a body through its read callback,
        // by default from stdin.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
    }
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, appendHashed);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    answer.result = performUnlessStopped(handle, stop);
    // Read even after a failed transfer: a 429 whose body broke off is still rate limiting.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(body.capped.bytes);
    answer.sha256 = body.hash.finishHex();
    return answer;
}

Failure answerFailure(const BodyAnswer& answer) {
    if (answer.status == 429) return Failure{.kind = FailureKind::RateLimited, .status = 429};
    // Comes before the status tests, so a 503 whose body broke off is NoConnection, not
    // ServerStatus.
    if (answer.result != CURLE_OK) {
        return Failure{
            .kind = FailureKind::NoConnection, .status = answer.status, .detail = curl_easy_strerror(answer.result)};
    }
    if (answer.status >= 500) return Failure{.kind = FailureKind::ServerStatus, .status = answer.status};
    if (answer.status != 200) return Failure{.kind = FailureKind::UnexpectedAnswer, .status = answer.status};
    return {};
}

Failure signedTextFailure(const BodyAnswer& answer) {
    // Has to come before answerFailure, which would turn the write error of a body over the cap
    // into NoConnection.
    if (answer.status == 200 && answer.result == CURLE_WRITE_ERROR) return {.kind = FailureKind::ReleaseNotSigned};
    Failure failure = answerFailure(answer);
    if (failure.kind == FailureKind::UnexpectedAnswer) return {.kind = FailureKind::ReleaseNotSigned};
    return failure;
}

}  // namespace ondrel
