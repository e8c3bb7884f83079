#pragma once
// One request whose answer is held in memory: the manifest (at its address or
// as an object) and the release statement. The body is kept up to a cap (a longer one ends
// the transfer with CURLE_WRITE_ERROR without reading on) and hashed as it
// arrives; a stop request ends it within about 100 ms, connected or not.
//
// Thread-safety: plain functions of their arguments, run on a task's worker.
#include <curl/curl.h>

#include <cstddef>
#include <string>

#include "core/failure.h"
#include "net/http.h"
#include "platform/stop_token.h"

namespace ondrel {

struct BodyAnswer {
    CURLcode result = CURLE_FAILED_INIT;
    long status = 0;  // 0 when no status line arrived
    std::string body;
    std::string sha256;  // of `body`
};

enum class Method { Get, Post };

// `url` with the request conventions; a POST sends an empty body. The whole
// request may take `timeoutMs`.
BodyAnswer requestBody(const std::string& url, Method method, size_t cap, long timeoutMs, const NetLimits& limits,
                       StopToken stop);

// The failure an answer's status line and transfer result show, in this
// order: rate limiting, no connection, a server failure, any other status
// than 200. None for a whole 200 answer.
Failure answerFailure(const BodyAnswer& answer);

// What the answer to a request for a signed text (statement, key list)
// means when it is not one: answerFailure's failure for rate limiting, no
// connection and server failures; ReleaseNotSigned for any other status or
// a body longer than one can be. None for a whole 200 answer.
Failure signedTextFailure(const BodyAnswer& answer);

}  // namespace ondrel
