/*
 * Drives a single libcurl transfer in short turns, looking at the stop flag after each, then reads
 * the transfer's own result from the multi handle's messages.
 */
#include "core/release/stoppable_perform.h"

#include "net/curl_handles.h"

namespace ondrel {

CURLcode performUnlessStopped(CURL* handle, StopToken stop) {
    CurlMulti multi(curl_multi_init());
    if (!multi) return CURLE_OUT_OF_MEMORY;
    CurlAttachment attachment(multi.get(), handle);
    if (!attachment.attached()) return CURLE_OUT_OF_MEMORY;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
        if (running == 0 || stop.stopped()) break;
        curl_multi_poll(multi.get(), nullptr, 0, kStopPollMs, nullptr);
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;  // unless the transfer ended
    int left = 0;
    // A stop leaves no CURLMSG_DONE for an unfinished transfer, so the initial value stands; one
    // that finished in the same turn keeps its own result.
    while (CURLMsg* info = curl_multi_info_read(multi.get(), &left)) {
        if (info->msg == CURLMSG_DONE) result = info->data.result;
    }
    return result;
}

}  // namespace ondrel
