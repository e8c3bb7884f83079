#pragma once
// The download speed the window shows, from samples of bytes done.
#include <cstdint>

namespace ondrel {

// The first sample is taken as it is, later ones smoothed, none closer than
// 0.4 s to the last, and a drop in bytes done (a partial file thrown away)
// restarts the sampling.
// Thread-safety: one thread at a time (the receiving thread).
class SpeedMeter {
public:
    void restart(uint64_t done, int64_t nowNs);
    // Bytes that did not arrive over the network (found on disk).
    void exclude(uint64_t bytes) { lastBytes_ += bytes; }
    // Returns the speed in bytes per second after looking at `done` at `nowNs`.
    double sample(uint64_t done, int64_t nowNs);
    uint64_t lastBytes() const { return lastBytes_; }

private:
    double speed_ = 0.0;
    int64_t lastTime_ = 0;
    uint64_t lastBytes_ = 0;
};

}  // namespace ondrel
