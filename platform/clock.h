#pragma once
// The one clock that times waits, speeds and polls.
#include <cstdint>

namespace ondrel {

// Monotonic clock in nanoseconds. Thread-safety: safe from any thread.
int64_t monotonicNanos();

}  // namespace ondrel
