#pragma once
// One libcurl transfer that a stop request ends within about 100 ms, whether
// data flows, the server stalls or no answer has come yet.
#include <curl/curl.h>

#include "platform/stop_token.h"

namespace ondrel {

// Runs `handle` to its end on a multi handle of its own (the easy interface
// waits up to a second between looks at the stop flag). The transfer's own
// result, or CURLE_ABORTED_BY_CALLBACK once `stop` was seen set.
CURLcode performUnlessStopped(CURL* handle, StopToken stop);

}  // namespace ondrel
