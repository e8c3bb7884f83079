#include "core/rate_budget.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

namespace {

// The bucket holds at most this long a time's worth of bytes: enough to keep
// transfers flowing between the loop's turns, small next to the 10 s over
// which the limit is held.
constexpr double kBurstSeconds = 0.05;
constexpr double kSmallestBurst = 16384;

}  // namespace

void RateBudget::refill(int64_t nowNs) {
    const uint64_t rate = limit_ != nullptr ? limit_->get() : 0;
    if (rate != rate_) {
        rate_ = rate;
        tokens_ = 0;
        lastNs_ = nowNs;
    }
    if (rate_ == 0) return;
    const double burst = std::max(kSmallestBurst, static_cast<double>(rate_) * kBurstSeconds);
    const double added = static_cast<double>(rate_) * static_cast<double>(nowNs - lastNs_) / 1e9;
    tokens_ = std::min(burst, tokens_ + added);
    lastNs_ = nowNs;
}

bool RateBudget::take(size_t bytes) {
    if (rate_ == 0) return true;
    if (tokens_ <= 0) return false;
    tokens_ -= static_cast<double>(bytes);
    return true;
}

int64_t RateBudget::msUntilAvailable() const {
    if (available()) return 0;
    const double ms = std::ceil((1.0 - tokens_) * 1000.0 / static_cast<double>(rate_));
    return std::max<int64_t>(1, static_cast<int64_t>(ms));
}

}  // namespace ondrel
