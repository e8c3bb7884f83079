/*
 * Formats byte counts and durations as short text, each built in a local buffer and returned as a
 * string.
 */
#include "ui/format.h"

#include <cstdio>
#include <iterator>

namespace ondrel {

std::string formatBytes(uint64_t bytes) {
    char buffer[48];
    if (static_cast<double>(bytes) < 1024.0) {
        std::snprintf(buffer, sizeof buffer, "%llu %s", static_cast<unsigned long long>(bytes), "Б");
        return buffer;
    }
    static const char* const kUnits[] = {"КБ", "МБ", "ГБ", "ТБ"};
    // 1536 bytes give x = 1.5 and "1.5 КБ"; 1048576 pass through the loop once and give "1.0 МБ".
    double x = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // The unit is chosen before rounding to one decimal, so 1048575 bytes
    // reads "1024.0 КБ"; nothing goes above terabytes.
    while (x >= 1024.0 && unit + 1 < std::size(kUnits)) {
        x /= 1024.0;
        ++unit;
    }
    std::snprintf(buffer, sizeof buffer, "%.1f %s", x, kUnits[unit]);
    return buffer;
}

// 65 gives "1:05" and 3725 gives "1:02:05"; hours keep growing rather than turning into days.
std::string formatRemaining(uint64_t seconds) {
    char buffer[48];
    const auto s = static_cast<unsigned long long>(seconds);
    if (s < 3600) {
        std::snprintf(buffer, sizeof buffer, "%llu:%02llu", s / 60, s % 60);
    } else {
        std::snprintf(buffer, sizeof buffer, "%llu:%02llu:%02llu", s / 3600, (s / 60) % 60, s % 60);
    }
    return buffer;
}

}  // namespace ondrel
