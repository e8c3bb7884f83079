#include "core/transfer/rate_budget.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ondrel {

namespace {

// The bucket holds at most this long a time's worth of bytes: enough to keep
// transfers flowing between the loop's turns, small next to the 10 s over
// which the limit is held.
constexpr double kBurstSeconds = 0.05;
constexpr double kSmallestBurst = 16384;
// How far one transfer may run ahead of a waiting one: about one offer.
constexpr uint64_t kFairSlack = 16384;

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

bool RateBudget::take(RateShare& share, size_t bytes) {
    if (rate_ == 0) return true;
    bool behind = false;
    for (const RateShare* other : shares_) {
        behind = behind || (other != &share && other->waiting_ && other->taken_ + kFairSlack < share.taken_);
    }
    if (tokens_ <= 0 || behind) {
        share.waiting_ = true;
        return false;
    }
    tokens_ -= static_cast<double>(bytes);
    share.taken_ += bytes;
    share.waiting_ = false;
    return true;
}

int64_t RateBudget::msUntilAvailable() const {
    if (available()) return 0;
    const double ms = std::ceil((1.0 - tokens_) * 1000.0 / static_cast<double>(rate_));
    return std::max<int64_t>(1, static_cast<int64_t>(ms));
}

void RateShare::join(RateBudget* budget) {
    if (budget_ != nullptr) std::erase(budget_->shares_, this);
    budget_ = budget;
    waiting_ = false;
    if (budget_ == nullptr) return;
    // Level with the least served: no catching up, no waiting behind the others.
    bool first = true;
    for (const RateShare* other : budget_->shares_) {
        taken_ = first ? other->taken_ : std::min(taken_, other->taken_);
        first = false;
    }
    if (first) taken_ = 0;
    budget_->shares_.push_back(this);
}

}  // namespace ondrel
