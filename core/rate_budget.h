#pragma once
// The speed limit, and the budget that holds a run to it: one token bucket
// shared by every transfer of a run, refilled
// by the run's loop and drawn on by each transfer's write callback. A
// transfer that finds the bucket empty pauses (libcurl keeps the bytes it
// offered) until the loop sees the bucket refilled and lets it go on.
//
// Over any stretch of time the bytes taken stay within the limit times the
// time, plus the small burst the bucket holds, plus one offer per transfer
// (an offer is taken whole while anything is left).
//
// Thread-safety: RateLimit from any thread; RateBudget on the worker thread
// only (the loop and libcurl's callbacks).
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ondrel {

// A speed limit in bytes per second (0: none), set by the controller at any
// moment and read by a running download. Safe from any thread.
class RateLimit {
public:
    void set(uint64_t bytesPerSecond) { bytesPerSecond_.store(bytesPerSecond); }
    uint64_t get() const { return bytesPerSecond_.load(); }

private:
    std::atomic<uint64_t> bytesPerSecond_{0};
};

class RateBudget {
public:
    // `limit` may be null (no limit); it may change at any moment.
    explicit RateBudget(const RateLimit* limit) : limit_(limit) {}

    // Adds what the time since the last refill allows. A new limit starts
    // the bucket afresh.
    void refill(int64_t nowNs);
    // Takes `bytes` when anything is left (or there is no limit); false
    // when the caller must pause.
    bool take(size_t bytes);
    // Whether paused transfers may go on now.
    bool available() const { return rate_ == 0 || tokens_ > 0; }
    // How long until available() turns true, in milliseconds (0 when it is).
    int64_t msUntilAvailable() const;
    // Whether a limit applies now (transfers then keep libcurl's small buffer).
    bool limited() const { return rate_ != 0; }

private:
    const RateLimit* limit_;
    uint64_t rate_ = 0;  // bytes per second of the last refill
    double tokens_ = 0;
    int64_t lastNs_ = 0;
};

}  // namespace ondrel
