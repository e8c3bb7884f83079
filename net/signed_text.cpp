/*
 * Parses digits by hand, so signs and blanks are refused.
 */
#include "net/signed_text.h"

namespace ondrel {

std::optional<uint64_t> readSignedNumber(std::string_view text, uint64_t most) {
    // Fifteen digits stay below 10^15, so `value` cannot overflow before the range check.
    if (text.empty() || text.size() > 15 || text.front() == '0') return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > most) return std::nullopt;
    return value;
}

}  // namespace ondrel
