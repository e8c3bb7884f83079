// Retries of one transfer; see retry_policy.h.
#include "core/transfer/retry_policy.h"

#include <algorithm>

namespace ondrel {

namespace {

constexpr int64_t kNsPerMs = 1000000;

}  // namespace

int64_t backoffMs(int attempt, long status, int64_t retryAfterS) {
    const int64_t own = status == 429 ? kRateLimitWaitMs : std::min<int64_t>(int64_t{800} << attempt, 10000);
    // A busy server's Retry-After is a floor, up to a bound: a wrong or
    // hostile header must not hold a player for hours.
    if (status != 429 && status != 503) return own;
    return std::max(own, std::min(retryAfterS, kLongestRetryAfterS) * 1000);
}

bool RetryPolicy::next(int64_t now, const WaitTime& waitTime) {
    if (++attempt_ >= kMaxAttempts) return false;
    const int64_t waitNs = waitMs_ > 0 ? waitTime(std::chrono::milliseconds(waitMs_)).count() * kNsPerMs : 0;
    at_ = now + waitNs;
    holdsOthers_ = rateLimited_;
    waitMs_ = 0;
    rateLimited_ = false;
    return true;
}

}  // namespace ondrel
