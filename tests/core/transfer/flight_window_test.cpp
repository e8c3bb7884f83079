// The in-flight window on a made-up clock: it doubles while a round's
// throughput grows by a tenth, takes back a doubling that bought nothing,
// keeps to what the protocol allows, halves when the server pushes back (once
// a round, never below one) and stays under a limit a 429 named.
#include "core/transfer/flight_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ondrel {

namespace {

constexpr int64_t kMs = 1000000;

// A window and its clock, its first answer in at 0; each round ends as many
// requests as the window holds, bringing `bytesPerRequest` each, over `roundMs`.
class WindowClock {
public:
    explicit WindowClock(FlightLimits limits = {}) : window(limits, 0) { window.requestEnded(0); }

    void round(uint64_t bytesPerRequest, int64_t roundMs) {
        const int requests = window.size();
        for (int i = 0; i < requests; ++i) {
            window.received(bytesPerRequest);
            window.requestEnded(now);
        }
        now += roundMs * kMs;
        window.tick(now);
    }

    int64_t now = 0;
    FlightWindow window;
};

TEST(FlightWindow, DoublesWhileThroughputGrowsUpToTheProtocolsMost) {
    struct Case {
        const char* name;
        bool multiplexed;
        std::vector<int> sizes;  // after each round of one round trip
    };
    // Each request costs one round trip of 50 ms: throughput grows with the window.
    const Case cases[] = {
        {"HTTP/2", true, {16, 32, 64, 64}},
        {"HTTP/1.1", false, {16, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowClock w;
        EXPECT_EQ(w.window.size(), 8);
        w.window.protocolKnown(c.multiplexed);
        for (const int size : c.sizes) {
            w.round(4096, 50);
            EXPECT_EQ(w.window.size(), size);
        }
    }
}

TEST(FlightWindow, TakesBackADoublingThatBoughtNothing) {
    WindowClock w;
    w.window.protocolKnown(true);
    w.round(4096, 50);  // the baseline round: grows to try more
    ASSERT_EQ(w.window.size(), 16);
    // A full line: twice the requests take twice the time.
    w.round(4096, 100);
    EXPECT_EQ(w.window.size(), 8);
    // And there it stays, even where a round looks better by chance.
    for (const int64_t ms : {50, 20, 50, 50}) {
        w.round(4096, ms);
        EXPECT_EQ(w.window.size(), 8);
    }
}

// One slow second early in a run (the round after the first doubling) must
// not pin the window for the rest of it: after a quiet while it tries again
// and, where more in flight pays, grows to the most. On a full line each
// retry is taken back after one round.
TEST(FlightWindow, TriesGrowingAgainAfterAQuietWhile) {
    WindowClock w;
    w.window.protocolKnown(true);
    w.round(4096, 50);
    w.round(4096, 1000);  // the slow second
    ASSERT_EQ(w.window.size(), 8);
    const int64_t settled = w.now;
    // Requests of one round trip each: more in flight is faster.
    for (int i = 0; i < 200 && w.window.size() < 64; ++i) w.round(4096, 50);
    EXPECT_EQ(w.window.size(), 64);
    EXPECT_LE(w.now - settled, 3500 * kMs);

    WindowClock full;
    full.window.protocolKnown(true);
    full.round(4096, 50);
    full.round(4096, 100);  // a full line: twice the requests, twice the time
    ASSERT_EQ(full.window.size(), 8);
    int roundsAt8 = 0;
    int largest = 0;
    for (int i = 0; i < 400; ++i) {
        full.round(4096, 50 * full.window.size() / 8);
        roundsAt8 += full.window.size() == 8;
        largest = std::max(largest, full.window.size());
    }
    EXPECT_EQ(largest, 16);
    EXPECT_GE(roundsAt8, 390);
}

TEST(FlightWindow, RoundsBeginWithTheFirstAnswerAndEndWithTheWindowOrASecond) {
    // Before any answer (the connection being made) no round ends.
    FlightWindow connecting(FlightLimits{}, 0);
    connecting.tick(5000 * kMs);
    EXPECT_EQ(connecting.size(), 8);
    WindowClock w;
    w.window.protocolKnown(true);
    // Fewer requests than the window ended, well within a second: no round yet.
    for (int i = 0; i < 7; ++i) w.window.requestEnded(100 * kMs);
    w.window.tick(200 * kMs);
    EXPECT_EQ(w.window.size(), 8);
    // A second without enough requests (large files) ends the round too.
    w.window.received(1 << 20);
    w.window.tick(1000 * kMs);
    EXPECT_EQ(w.window.size(), 16);
}

TEST(FlightWindow, HalvesWhenPushedBackOnceARoundNeverBelowOne) {
    WindowClock w;
    w.window.protocolKnown(true);
    for (int i = 0; i < 3; ++i) w.round(4096, 50);
    ASSERT_EQ(w.window.size(), 64);
    // A GOAWAY and the resets that come with it: one halving for the round.
    w.window.pushedBack(false, w.now);
    w.window.pushedBack(false, w.now);
    EXPECT_EQ(w.window.size(), 32);
    // Growth is tried again from there.
    w.round(4096, 50);
    EXPECT_EQ(w.window.size(), 64);
    // One in flight stays one.
    WindowClock one(FlightLimits{.start = 1, .streams = 64, .connections = 16});
    one.window.pushedBack(true, 0);
    EXPECT_EQ(one.window.size(), 1);
    one.window.protocolKnown(true);
    one.round(4096, 50);
    EXPECT_EQ(one.window.size(), 1);
}

TEST(FlightWindow, StaysUnderTheLimitA429Named) {
    WindowClock w;
    w.window.protocolKnown(true);
    for (int i = 0; i < 3; ++i) w.round(4096, 50);
    ASSERT_EQ(w.window.size(), 64);
    w.window.pushedBack(true, w.now);
    EXPECT_EQ(w.window.size(), 32);
    for (int i = 0; i < 5; ++i) w.round(4096, 50);
    EXPECT_EQ(w.window.size(), 32);
    // A second 429 a round later halves it again, and that holds too.
    w.window.pushedBack(true, w.now);
    EXPECT_EQ(w.window.size(), 16);
    for (int i = 0; i < 5; ++i) w.round(4096, 50);
    EXPECT_EQ(w.window.size(), 16);
}

}  // namespace

}  // namespace ondrel
