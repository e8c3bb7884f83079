// The in-flight window; see flight_window.h.
#include "core/transfer/flight_window.h"

#include <algorithm>

namespace ondrel {

namespace {

// A round lasts until as many requests ended as the window held at its
// start (about one round trip), but at least this long (too short a round
// measures noise) and at most that long (large files end rarely).
constexpr int64_t kShortestRoundNs = 5000000;
constexpr int64_t kLongestRoundNs = 1000000000;
// Growth that pays off: a tenth more a second.
constexpr double kGain = 1.1;
// A window that stopped growing tries again after this long without a push
// back: one slow round early in a run (a busy disk, a stall upstream) must
// not fix the window for the whole run.
constexpr int64_t kRetryGrowthNs = 3000000000;

}  // namespace

FlightWindow::FlightWindow(const FlightLimits& limits, int64_t nowNs)
    : limits_(limits), size_(std::max(limits.start, 1)), most_(size_) {
    startRound(nowNs);
}

void FlightWindow::protocolKnown(bool multiplexed) {
    if (!limitNamed_) most_ = std::max(size_, multiplexed ? limits_.streams : limits_.connections);
}

void FlightWindow::requestEnded(int64_t nowNs) {
    // The first answer starts the first round: the time it took to connect
    // says nothing about throughput.
    if (!measuring_) {
        measuring_ = true;
        startRound(nowNs);
        return;
    }
    ++requests_;
}

void FlightWindow::tick(int64_t nowNs) {
    const int64_t elapsed = nowNs - roundStart_;
    if (!measuring_ || elapsed < kShortestRoundNs) return;
    if (requests_ < static_cast<uint64_t>(roundSize_) && elapsed < kLongestRoundNs) return;
    const double seconds = static_cast<double>(elapsed) / 1e9;
    const double bytesRate = static_cast<double>(bytes_) / seconds;
    const double requestRate = static_cast<double>(requests_) / seconds;
    // The first round is the baseline; each later one ran with a larger
    // window than the one before, for as long as growing paid off. A
    // doubling that bought nothing is taken back.
    if (!growing_ && size_ < most_ && nowNs - settledNs_ >= kRetryGrowthNs) {
        growing_ = true;  // this round is the baseline the next, doubled one must beat
        havePrevious_ = false;
    }
    const bool paidOff =
        !havePrevious_ || bytesRate >= previousBytesRate_ * kGain || requestRate >= previousRequestRate_ * kGain;
    if (growing_ && paidOff) {
        size_ = std::min(most_, size_ * 2);
    } else if (growing_) {
        growing_ = false;
        settledNs_ = nowNs;
        size_ = std::min(size_, previousRoundSize_);
    }
    havePrevious_ = true;
    previousBytesRate_ = bytesRate;
    previousRequestRate_ = requestRate;
    previousRoundSize_ = roundSize_;
    startRound(nowNs);
}

void FlightWindow::pushedBack(bool named, int64_t nowNs) {
    if (pushedThisRound_) return;  // one answer to one crowded round
    size_ = std::max(1, size_ / 2);
    if (named) {
        most_ = size_;
        limitNamed_ = true;
    }
    // Growth is tried again from the smaller window.
    growing_ = true;
    havePrevious_ = false;
    startRound(nowNs);
    pushedThisRound_ = true;
}

void FlightWindow::startRound(int64_t nowNs) {
    roundStart_ = nowNs;
    roundSize_ = size_;
    bytes_ = 0;
    requests_ = 0;
    pushedThisRound_ = false;
}

}  // namespace ondrel
