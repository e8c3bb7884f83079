#pragma once
// When a transfer tries again, the one place its retry state changes: the
// attempts in a row that brought nothing, the wait the last failed one asks
// for, and whether that wait (a 429's) holds back every new request of the
// set. The stages ask for a wait; the transfer set schedules the attempt.
//
// Thread-safety: part of a transfer's record (core/transfer/transfer_record.h),
// used by whoever holds the record.
#include <chrono>
#include <cstdint>
#include <functional>

namespace ondrel {

// Most attempts in a row that receive nothing, and the pause after a failed
// one: 0.8 s doubling up to 10 s, 8 s after a 429, and after a 429 or 503
// at least what its Retry-After asks (`retryAfterS`, 0 without one), at most
// kLongestRetryAfterS. A busy server's pause then grows by a random share of
// itself (RetryPolicy::next). Thread-safety: a pure function.
constexpr int kMaxAttempts = 6;
constexpr int64_t kRateLimitWaitMs = 8000;
constexpr int64_t kLongestRetryAfterS = 300;
int64_t backoffMs(int attempt, long status, int64_t retryAfterS = 0);

// How long a wait asked for really lasts (LauncherHooks::waitTime).
using WaitTime = std::function<std::chrono::milliseconds(std::chrono::milliseconds)>;

class RetryPolicy {
public:
    // The failed attempt asks for the back-off its answer `status` calls for
    // (0: no answer) with its Retry-After (`retryAfterS`, 0 without one); a
    // 429 also holds back the set's other new requests.
    void backOff(long status, int64_t retryAfterS = 0) {
        waitMs_ = backoffMs(attempt_, status, retryAfterS);
        rateLimited_ = status == 429;
        busy_ = status == 429 || status == 503;
    }
    // Whether an attempt remains after the one that just ended.
    bool anotherLeft() const { return attempt_ + 1 < kMaxAttempts; }
    // The attempt brought the file further than ever: a link that drops now
    // and then still gets there, so a new count of attempts in a row starts.
    void progressed() { attempt_ = 0; }
    // The next attempt, from `now` (monotonic nanoseconds) after the wait
    // asked for, as long as `waitTime` makes it, and after a 429 or 503 a
    // random share of that again (full jitter): launchers a busy server
    // refused together come back spread over the wait, not together. False
    // when the attempts ran out. The wait asked for is used up.
    bool next(int64_t now, const WaitTime& waitTime);
    // When the next attempt may start (monotonic nanoseconds).
    int64_t at() const { return at_; }
    // Whether the set holds back every new request until then (after a 429).
    bool holdsOthers() const { return holdsOthers_; }

private:
    int attempt_ = 0;           // attempts in a row that brought the file no further
    int64_t waitMs_ = 0;        // what the failed attempt asks to wait
    bool rateLimited_ = false;  // it was answered 429
    bool busy_ = false;         // it was answered 429 or 503
    int64_t at_ = 0;
    bool holdsOthers_ = false;
};

}  // namespace ondrel
