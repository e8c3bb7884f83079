#pragma once
// How many requests a run keeps in flight: as many as the path needs. Each
// small file costs a round trip, so far from the server more requests at
// once are what makes an install fast; near it, or on a full line, more
// buy nothing.
//
// The window starts at `start` and doubles after every round of requests
// (as many as the window holds, or a second at the longest; the first round
// begins with the first answer) whose throughput grew by a tenth over the
// round before, in bytes or in requests a second, up to what the protocol
// allows; a doubling that bought nothing is taken back, and the window
// stays, until three seconds later it tries one doubling again (so that one
// slow round early in a run does not fix it for good). It halves, never below 1, when the
// server pushes back (a 429, a refused or reset stream, a connection it
// ended), at most once a round; after a 429 it also stays at that size, as
// the server named its limit.
//
// Thread-safety: one thread (the run's loop).
#include <cstdint>

namespace ondrel {

// The defaults are a download run's: the eight of earlier launchers at the
// start, 64 streams (far below nginx's 128 a connection) or 16 connections
// (as many as a browser-like client opens).
struct FlightLimits {
    int start = 8;         // in flight at the start, before the protocol is known
    int streams = 64;      // most over HTTP/2: streams of one connection
    int connections = 16;  // most over HTTP/1.1: connections
};

class FlightWindow {
public:
    FlightWindow(const FlightLimits& limits, int64_t nowNs);

    int size() const { return size_; }
    // The server's protocol became known: the most the window may grow to.
    void protocolKnown(bool multiplexed);
    // Bytes that arrived (any request) and requests that ended.
    void received(uint64_t bytes) { bytes_ += bytes; }
    void requestEnded(int64_t nowNs);
    // Ends the round when it is over and grows the window when it paid off.
    // Called on every turn of the loop.
    void tick(int64_t nowNs);
    // The server pushed back; `named` when it named its limit (a 429).
    void pushedBack(bool named, int64_t nowNs);

private:
    void startRound(int64_t nowNs);

    const FlightLimits limits_;
    int size_;
    int most_;
    bool growing_ = true;
    int64_t settledNs_ = 0;    // when growing last stopped
    bool limitNamed_ = false;  // a 429 set most_
    bool measuring_ = false;   // since the first answer
    bool pushedThisRound_ = false;
    // The round under way and the one before it.
    int64_t roundStart_ = 0;
    int roundSize_ = 0;
    uint64_t bytes_ = 0;
    uint64_t requests_ = 0;
    bool havePrevious_ = false;
    int previousRoundSize_ = 0;
    double previousBytesRate_ = 0;
    double previousRequestRate_ = 0;
};

}  // namespace ondrel
