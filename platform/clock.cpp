/*
 * Reads the steady clock for measuring intervals and the system clock for dates, and formats
 * seconds as UTC text.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>

namespace ondrel {

int64_t monotonicNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string utcText(int64_t seconds, const char* format) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[64] = "?";
    // A zero from strftime leaves the buffer unspecified, hence the fresh "?"; when gmtime_r
    // fails, the initial "?" is still there.
    if (::gmtime_r(&time, &parts) != nullptr && std::strftime(text, sizeof text, format, &parts) == 0) return "?";
    return text;
}

int64_t wallClockSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace ondrel
