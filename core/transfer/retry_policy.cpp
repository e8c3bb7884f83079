// Retries of one transfer; see retry_policy.h.
#include "core/transfer/retry_policy.h"

#include <algorithm>
#include <random>

namespace ondrel {

namespace {

constexpr int64_t kNsPerMs = 1000000;

// A share in [0, 1), different in every launcher: each thread's engine is
// seeded by the system's random source.
double randomShare() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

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
    int64_t waitNs = waitMs_ > 0 ? waitTime(std::chrono::milliseconds(waitMs_)).count() * kNsPerMs : 0;
    if (busy_) waitNs += static_cast<int64_t>(randomShare() * static_cast<double>(waitNs));
    at_ = now + waitNs;
    holdsOthers_ = rateLimited_;
    waitMs_ = 0;
    rateLimited_ = false;
    busy_ = false;
    return true;
}

}  // namespace ondrel
