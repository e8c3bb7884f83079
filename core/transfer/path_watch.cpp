// The path as a transfer set's answers show it; see path_watch.h.
#include "core/transfer/path_watch.h"

namespace ondrel {

namespace {

// Answers that tell of a connection or stream the server ended.
bool serverEnded(CURLcode code) {
    return code == CURLE_HTTP2 || code == CURLE_HTTP2_STREAM || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR ||
           code == CURLE_GOT_NOTHING || code == CURLE_PARTIAL_FILE;
}

}  // namespace

PathWatch::PathWatch(const FlightLimits& limits, CURLM* multi, uint64_t receivedSoFar, int64_t now)
    : multi_(multi), window_(limits, now), receivedSeen_(receivedSoFar) {}

// Over HTTP/2 every request rides one connection, so a request that needed a
// new one found the old one ended (GOAWAY) or refusing streams.
void PathWatch::answered(CURL* easy, CURLcode code, bool countedByProgress, int64_t now) {
    long status = 0;
    long version = 0;
    long connects = 0;
    curl_off_t size = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &size);
    if (!protocolKnown_ && version != 0) {
        protocolKnown_ = true;
        multiplexed_ = version >= CURL_HTTP_VERSION_2_0;
        window_.protocolKnown(multiplexed_);
        // Every stream on one connection: where the server allows fewer
        // streams than in flight, the rest wait for a free one rather than
        // open connections of their own.
        if (multiplexed_) curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
    }
    const bool newConnection = multiplexed_ && connects > 0 && connectionsMade_ > 0;
    connectionsMade_ += connects;
    if (!countedByProgress && size > 0) window_.received(static_cast<uint64_t>(size));
    window_.requestEnded(now);
    if (status == 429) {
        window_.pushedBack(true, now);
    } else if (newConnection || serverEnded(code)) {
        window_.pushedBack(false, now);
    }
}

void PathWatch::tick(uint64_t receivedTotal, int64_t now) {
    window_.received(receivedTotal - receivedSeen_);
    receivedSeen_ = receivedTotal;
    window_.tick(now);
}

}  // namespace ondrel
