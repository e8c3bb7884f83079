#pragma once
// The one clock that times waits, speeds and polls, and the wall clock that
// dates signatures.
#include <cstdint>
#include <string>

namespace ondrel {

// Monotonic clock in nanoseconds. Thread-safety: safe from any thread.
int64_t monotonicNanos();

// Wall-clock seconds since 1970-01-01 00:00:00 UTC. Thread-safety: safe from any thread.
int64_t wallClockSeconds();

// `seconds` since 1970 as UTC written by strftime's `format`; "?" when it
// cannot be. Thread-safety: safe from any thread.
std::string utcText(int64_t seconds, const char* format);

}  // namespace ondrel
