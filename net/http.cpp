#include "net/http.h"

namespace ondrel {

CURLcode applyRequestConventions(CURL* handle, const NetLimits& limits) {
    // TLS stays at libcurl's defaults (peer and host name verified against the
    // system trust store); no headers, cookies or credentials are added.
    CURLcode code = curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    // A 3xx answer is handled like any other unexpected status.
    if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Requests run on a worker thread: libcurl must not use signals for its time limits.
    if (code == CURLE_OK) code = curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    return code;
}

CurlShare makeSessionShare() {
    CurlShare share(curl_share_init());
    if (share) {
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    return share;
}

size_t appendCapped(char* data, size_t size, size_t count, void* userData) {
    auto* body = static_cast<CappedBody*>(userData);
    const size_t length = size * count;
    if (length > body->cap - body->bytes.size()) return 0;
    body->bytes.append(data, length);
    return length;
}

}  // namespace ondrel
