// Retries of one transfer; see retry_policy.h.
#include "core/transfer/retry_policy.h"

#include <algorithm>

namespace ondrel {

namespace {

constexpr int64_t kNsPerMs = 1000000;

}  // namespace

int64_t backoffMs(int attempt, long status) {
    if (status == 429) return 8000;
    return std::min<int64_t>(int64_t{800} << attempt, 10000);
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
