// The retry schedule on a made-up clock: twenty launchers refused by a busy
// server at the same moment come back spread over one more wait, each no
// sooner than the server asked; other failures keep their exact back-off.
#include "core/transfer/retry_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace ondrel {

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNow = 5'000'000 * kNsPerMs;  // the made-up clock when the answers came
constexpr int kLaunchers = 20;

std::chrono::milliseconds asAsked(std::chrono::milliseconds ms) { return ms; }

// When each of twenty launchers, answered `status` with Retry-After
// `retryAfterS` at kNow, tries again (ms after kNow), in order.
std::vector<int64_t> nextTries(long status, int64_t retryAfterS) {
    std::vector<int64_t> at;
    for (int i = 0; i < kLaunchers; ++i) {
        RetryPolicy retry;  // each launcher its own, as each process has
        retry.backOff(status, retryAfterS);
        EXPECT_TRUE(retry.next(kNow, asAsked));
        at.push_back((retry.at() - kNow) / kNsPerMs);
    }
    std::sort(at.begin(), at.end());
    return at;
}

}  // namespace

TEST(RetrySchedule, BusyAnswersSpreadTheNextTriesOverOneMoreWait) {
    struct Case {
        long status;
        int64_t retryAfterS;
        int64_t floorMs;  // what the server or the product asks at least
    };
    for (const Case c : {Case{429, 0, kRateLimitWaitMs}, Case{429, 20, 20000}, Case{503, 15, 15000},
                         Case{429, 86400, kLongestRetryAfterS * 1000}}) {
        SCOPED_TRACE(std::to_string(c.status) + " Retry-After " + std::to_string(c.retryAfterS));
        const std::vector<int64_t> at = nextTries(c.status, c.retryAfterS);
        EXPECT_GE(at.front(), c.floorMs);
        EXPECT_LT(at.back(), 2 * c.floorMs);
        // Spread, not together (without the random share all twenty come
        // back at the same millisecond): twenty uniform draws cover less than
        // 0.3 of the window about twice in a billion runs.
        EXPECT_GT(at.back() - at.front(), c.floorMs * 3 / 10);
    }
}

// Errors of the link or the server that are not "busy" keep the product's
// exact back-off: 0.8 s doubling up to 10 s, whatever a Retry-After says.
TEST(RetrySchedule, OtherFailuresKeepTheirExactBackOff) {
    for (const long status : {0L, 500L, 404L}) {
        SCOPED_TRACE(status);
        RetryPolicy retry;
        std::vector<int64_t> waits;
        for (int attempt = 0; attempt < kMaxAttempts - 1; ++attempt) {
            retry.backOff(status, 30);
            ASSERT_TRUE(retry.next(kNow, asAsked));
            waits.push_back((retry.at() - kNow) / kNsPerMs);
            EXPECT_FALSE(retry.holdsOthers());
        }
        EXPECT_EQ(waits, (std::vector<int64_t>{800, 1600, 3200, 6400, 10000}));
        retry.backOff(status);
        EXPECT_FALSE(retry.next(kNow, asAsked));  // the sixth attempt was the last
    }
}

// A wait that the hooks shorten to nothing stays nothing (tests rely on it),
// and only a 429 holds back the set's other requests.
TEST(RetrySchedule, AShortenedWaitIsSpreadInProportion) {
    RetryPolicy retry;
    retry.backOff(429);
    ASSERT_TRUE(retry.next(kNow, [](std::chrono::milliseconds) { return std::chrono::milliseconds(0); }));
    EXPECT_EQ(retry.at(), kNow);
    EXPECT_TRUE(retry.holdsOthers());
    retry.backOff(503, 2);
    ASSERT_TRUE(retry.next(kNow, [](std::chrono::milliseconds) { return std::chrono::milliseconds(100); }));
    EXPECT_GE(retry.at() - kNow, 100 * kNsPerMs);
    EXPECT_LT(retry.at() - kNow, 200 * kNsPerMs);
    EXPECT_FALSE(retry.holdsOthers());
}

}  // namespace ondrel
