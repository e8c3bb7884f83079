// A block index into memory; see index_fetch.h.
#include "core/transfer/index_fetch.h"

#include <utility>

#include "storage/block_index.h"

namespace ondrel {

IndexFetch::IndexFetch(const ReleaseAddresses& addresses, const FileEntry& fetched, std::string& into)
    : TransferRecord(fetched, blockIndexUrl(addresses, fetched)), into_(into) {
    // Set once here; begin() empties only the bytes, so the same cap holds for each attempt.
    body_.cap = static_cast<size_t>(kMaxBlockIndexBytes);
}

Step IndexFetch::plan(TransferContext& ctx) {
    return ctx.stop.stopped() ? Step::Stopped : Step::Begin;
}

Step IndexFetch::begin(TransferContext& ctx, CURLM* multi) {
    // A retry reuses this body, so what a 429 answer left in it must not precede the index.
    body_.bytes.clear();
    CURLcode code = CURLE_OK;
    if (CURL* h = makeRequest(ctx, code)) {
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ctx.hooks.limits.manifestTimeoutMs);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, appendCapped);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body_);
    }
    return addRequest(ctx, multi, code);
}

// Kept when it came whole with a 200; anything else but a 429 leaves the
// file without a delta.
Step IndexFetch::end(TransferContext& ctx, CURLcode code) {
    // Status and wait are read while the request is still open, before closeRequest ends it.
    const long status = answerStatus();
    const int64_t retryAfter = retryAfterS();
    closeRequest(&ctx.spareHandles);
    if (ctx.stop.stopped()) return Step::Stopped;
    if (status == 429 && retry.anotherLeft()) {
        retry.backOff(status, retryAfter);
        return Step::Retry;
    }
    // A 200 cut short fails the code test, so into_ stays untouched; a 429 with no attempt left
    // also lands here and ends as Done.
    if (code == CURLE_OK && status == 200) into_ = std::move(body_.bytes);
    return Step::Done;
}

}  // namespace ondrel
