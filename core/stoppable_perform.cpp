/*
 * Drives one easy handle to its end on a private multi handle and looks at the stop flag between
 * rounds, so a stop set during a wait is noticed within about 100 ms.
 */
#include "core/stoppable_perform.h"

namespace {

constexpr int kPollMs = 100;

}  // namespace

CURLcode performUnlessStopped(CURL* handle, const std::atomic<bool>& stop) {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;  // unless the transfer ended
    if (curl_multi_add_handle(multi, handle) != CURLM_OK) {
        result = CURLE_OUT_OF_MEMORY;
    } else {
        int running = 1;
        while (running > 0) {
            if (curl_multi_perform(multi, &running) != CURLM_OK) break;
            if (running == 0) break;
            if (stop.load()) break;
            curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
        }
        int left = 0;
        // Read before the handle is removed, which would drop its message; with no message the
        // aborted code stays.
        while (CURLMsg* info = curl_multi_info_read(multi, &left)) {
            if (info->msg == CURLMSG_DONE) result = info->data.result;
        }
        curl_multi_remove_handle(multi, handle);
    }
    curl_multi_cleanup(multi);
    return result;
}
