/*
 * Works out a smoothed speed from the growth of a byte count between calls spaced in time.
 */
#include "core/speed_meter.h"

namespace ondrel {

namespace {

// The speed is sampled at most this often.
constexpr int64_t kSampleIntervalNs = 400000000;

}  // namespace

void SpeedMeter::restart(uint64_t done, int64_t nowNs) {
    speed_ = 0.0;
    lastBytes_ = done;
    lastTime_ = nowNs;
}

double SpeedMeter::sample(uint64_t done, int64_t nowNs) {
    const int64_t elapsed = nowNs - lastTime_;
    if (elapsed < kSampleIntervalNs) return speed_;
    // A count that fell keeps the old speed and only moves the baseline.
    if (done >= lastBytes_) {
        const double rate = static_cast<double>(done - lastBytes_) / (static_cast<double>(elapsed) / 1e9);
        // At a speed of 1000 and a new rate of 2000 this gives 800 + 600 = 1400.
        speed_ = speed_ <= 0.0 ? rate : 0.4 * rate + 0.6 * speed_;
    }
    lastTime_ = nowNs;
    lastBytes_ = done;
    return speed_;
}

}  // namespace ondrel
