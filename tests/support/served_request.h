#pragma once
// One request as the test server saw and answered it, and the reading of a
// request head into one.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ondrel {

// Plain values; thread-compatible.
struct ServedRequest {
    std::string method;
    std::string target;                                        // as sent, still percent-encoded
    std::string path;                                          // the target's path, decoded (query left off)
    std::string version;                                       // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;
    std::optional<uint64_t> rangeStart;  // from "Range: bytes=A-[B]"
    std::optional<uint64_t> rangeEnd;
    int status = 0;                                 // the status sent (0: none, the connection ended first)
    uint64_t bodyBytes = 0;                         // body bytes sent
    int connection = 0;                             // 1 for the first connection accepted, 2 for the next ...
    int openWhenAnswered = 0;                       // requests open (this one included) when its answer began
    std::chrono::steady_clock::time_point started;  // its head had arrived
    std::chrono::steady_clock::time_point ended;    // its answer was done or cut (unset while it runs)

    // The first value of the header `name` (any case); empty when not sent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    bool done() const { return ended != std::chrono::steady_clock::time_point{}; }
};

// Fills method, target, path, version, headers and the range from a request
// head (without its blank line). False when the request line is malformed.
// Thread-safe: a pure function.
bool parseRequestHead(const std::string& head, ServedRequest& out);

// Percent-decodes a URL path ("%20" becomes a space; other bytes stay).
// Thread-safe: a pure function.
std::string percentDecode(std::string_view text);

}  // namespace ondrel
