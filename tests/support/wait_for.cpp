/*
 * Polls a condition against the steady clock, so wall-clock changes cannot stretch or shorten the
 * wait.
 */
#include "tests/support/wait_for.h"

#include <thread>

namespace ondrel {

bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(kWaitPoll);
    }
    // One last look, since `done` may have come true during the final sleep.
    return done();
}

}  // namespace ondrel
