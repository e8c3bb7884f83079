// What every kind of transfer shares; see transfer_record.h.
#include "core/transfer/transfer_record.h"

#include <algorithm>
#include <utility>

#include "net/http.h"

namespace ondrel {

namespace {

// A handle for a request: one an earlier request left, reset to the
// defaults, or a new one (empty when out of memory).
CurlEasy takeHandle(TransferContext& ctx) {
    if (ctx.spareHandles.empty()) return CurlEasy(curl_easy_init());
    CurlEasy easy = std::move(ctx.spareHandles.back());
    ctx.spareHandles.pop_back();
    curl_easy_reset(easy.get());
    return easy;
}

}  // namespace

Step TransferRecord::prepare(ProgressSink&, StopToken) {
    return Step::Begin;
}

void TransferRecord::settleAfterDisk(ProgressSink&) {}

Step TransferRecord::finish(TransferContext&) {
    return Step::Done;
}

void TransferRecord::abandon() {
    closeRequest(nullptr);
}

CURL* TransferRecord::makeRequest(TransferContext& ctx, CURLcode& code) {
    easy_ = takeHandle(ctx);
    CURL* h = easy_.get();
    if (h == nullptr) {
        code = CURLE_OUT_OF_MEMORY;
        return nullptr;
    }
    code = applyRequestConventions(h, ctx.hooks.limits);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_PRIVATE, this);
    if (ctx.share != nullptr) curl_easy_setopt(h, CURLOPT_SHARE, ctx.share);
    // Over HTTP/2 every transfer waits for the one connection rather than
    // opening its own. Plain HTTP is never multiplexed here, and waiting
    // would hold every other transfer until the first one ends.
    if (url.starts_with("https://")) curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
    return h;
}

Step TransferRecord::addRequest(TransferContext& ctx, CURLM* multi, CURLcode code) {
    if (code == CURLE_OK && curl_multi_add_handle(multi, easy_.get()) != CURLM_OK) code = CURLE_OUT_OF_MEMORY;
    if (code != CURLE_OK) return end(ctx, code);
    multi_ = multi;
    return Step::Running;
}

long TransferRecord::answerStatus() const {
    long status = 0;
    if (easy_) curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

int64_t TransferRecord::retryAfterS() const {
    curl_off_t seconds = 0;
    if (!easy_ || curl_easy_getinfo(easy_.get(), CURLINFO_RETRY_AFTER, &seconds) != CURLE_OK) return 0;
    return std::max<int64_t>(seconds, 0);
}

void TransferRecord::closeRequest(std::vector<CurlEasy>* spares) {
    if (multi_ != nullptr) curl_multi_remove_handle(multi_, easy_.get());
    multi_ = nullptr;
    if (spares != nullptr && easy_) spares->push_back(std::move(easy_));
    easy_.reset();
}

}  // namespace ondrel
