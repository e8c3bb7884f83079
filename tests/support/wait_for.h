#pragma once
// The one bounded wait of the tests: a condition polled every 2 ms for at
// most a minute (sanitizer builds are slow; a passing test never waits that
// long, a failing one ends).
#include <chrono>
#include <functional>

namespace ondrel {

inline constexpr std::chrono::milliseconds kWaitLimit{60000};
inline constexpr std::chrono::milliseconds kWaitPoll{2};

// True as soon as `done` holds; false once kWaitLimit has passed without it.
// Thread-safe as far as `done` is.
bool waitFor(const std::function<bool()>& done);

}  // namespace ondrel
