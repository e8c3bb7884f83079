#pragma once
// nginx over TLS with HTTP/2 in front of a test server: the HTTP/2 players
// meet (one connection's streams, its own refusals, GOAWAY, resets and 429s),
// with the test server behind it scripting the answers and logging them.
// nginx passes answers through as they come (no buffering), so a stall or a
// cut behind it is a stall or a reset of that stream.
//
// Thread-safety: thread-compatible; log() may be called while requests run.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace ondrel {

// What nginx allows a client; 0 leaves nginx's default.
struct FrontLimits {
    int requestsInProgress = 0;     // per client address (limit_conn), over 429
    int streamsPerConnection = 0;   // http2_max_concurrent_streams (default 128)
    int requestsPerConnection = 0;  // keepalive_requests: then a GOAWAY (default 1000)
};

// One request as nginx logged it.
struct FrontRequest {
    int status = 0;
    uint64_t connection = 0;  // nginx's serial number of the client connection
    std::string path;         // as requested, still percent-encoded
};

class NginxFront {
public:
    // Serves https://127.0.0.1:PORT with `tls`, passing every request to
    // 127.0.0.1:`upstreamPort`. running() tells whether nginx started.
    NginxFront(const PemFiles& tls, uint16_t upstreamPort, const FrontLimits& limits);
    ~NginxFront();  // stops nginx
    NginxFront(const NginxFront&) = delete;
    NginxFront& operator=(const NginxFront&) = delete;

    bool running() const { return port_ != 0; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // Every request nginx has finished, in the order it logged them.
    std::vector<FrontRequest> log() const;
    // What nginx said on its error log (for a failed start).
    std::string errors() const;

private:
    bool start(const PemFiles& tls, uint16_t upstreamPort, const FrontLimits& limits, uint16_t port);

    TempDir dir_;
    uint16_t port_ = 0;
};

}  // namespace ondrel
