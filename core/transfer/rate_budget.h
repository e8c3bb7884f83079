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
// The budget is shared fairly: each transfer has a share that counts what it
// took, a transfer further ahead than one offer of a waiting one pauses too,
// and the loop lets paused transfers go on least served first. A transfer
// that starts is level with the least served one. Without that the first
// transfers the loop resumed took every refill and the others starved until
// the server dropped them.
//
// Thread-safety: RateLimit from any thread; RateBudget and RateShare on the
// worker thread only (the loop and libcurl's callbacks).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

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

class RateBudget;

// One transfer's account with a budget: joins it when made, leaves it when
// it goes.
class RateShare {
public:
    RateShare() = default;
    ~RateShare() { join(nullptr); }
    RateShare(const RateShare&) = delete;
    RateShare& operator=(const RateShare&) = delete;

    // Leaves the budget it is in, if any, and joins `budget` (may be null).
    void join(RateBudget* budget);
    RateBudget* budget() const { return budget_; }
    uint64_t taken() const { return taken_; }
    // The transfer's request ended: it waits for the budget no more, and
    // holds back nobody.
    void requestEnded() { waiting_ = false; }

private:
    friend class RateBudget;
    RateBudget* budget_ = nullptr;
    uint64_t taken_ = 0;    // bytes this transfer took under the limit
    bool waiting_ = false;  // paused for the budget
};

class RateBudget {
public:
    // `limit` may be null (no limit); it may change at any moment.
    explicit RateBudget(const RateLimit* limit) : limit_(limit) {}

    // Adds what the time since the last refill allows. A new limit starts
    // the bucket afresh.
    void refill(int64_t nowNs);
    // Takes `bytes` for `share` when anything is left and no waiting share
    // is more than one offer behind it (or there is no limit); false when
    // the caller must pause.
    bool take(RateShare& share, size_t bytes);
    // Whether paused transfers may go on now.
    bool available() const { return rate_ == 0 || tokens_ > 0; }
    // How long until available() turns true, in milliseconds (0 when it is).
    int64_t msUntilAvailable() const;
    // Whether a limit applies now (transfers then keep libcurl's small buffer).
    bool limited() const { return rate_ != 0; }

private:
    friend class RateShare;

    const RateLimit* limit_;
    std::vector<RateShare*> shares_;
    uint64_t rate_ = 0;  // bytes per second of the last refill
    double tokens_ = 0;
    int64_t lastNs_ = 0;
};

}  // namespace ondrel
