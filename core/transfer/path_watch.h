#pragma once
// What the answers of a transfer set tell about the path to the server, fed
// to its in-flight window (core/transfer/flight_window.h): the protocol, the
// server pushing back (a 429, a connection or stream it ended), the bytes
// that arrived.
//
// Thread-safety: the transfer set's loop thread alone.
#include <curl/curl.h>

#include <cstdint>

#include "core/transfer/flight_window.h"

namespace ondrel {

class PathWatch {
public:
    // `multi`: the set's handle, told to keep to one connection once HTTP/2
    // is known; `receivedSoFar`: the progress sink's count of received bytes.
    PathWatch(const FlightLimits& limits, CURLM* multi, uint64_t receivedSoFar, int64_t now);

    // A request `easy` ended with `code`. `countedByProgress`: its bytes
    // reached the window through the progress sink as they came.
    void answered(CURL* easy, CURLcode code, bool countedByProgress, int64_t now);
    // The bytes received in all so far, as the progress sink counts them.
    void tick(uint64_t receivedTotal, int64_t now);
    // Requests the path takes in flight now.
    int size() const { return window_.size(); }

private:
    CURLM* const multi_;
    FlightWindow window_;
    uint64_t receivedSeen_ = 0;
    bool protocolKnown_ = false;
    bool multiplexed_ = false;
    long connectionsMade_ = 0;
};

}  // namespace ondrel
