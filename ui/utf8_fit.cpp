/*
 * Trims a byte limit back to a UTF-8 boundary.
 */
#include "ui/utf8_fit.h"

namespace ondrel {

size_t utf8Fit(const std::string& text, size_t room) {
    if (text.size() <= room) return text.size();
    // In "aé", room 2 steps back to 1.
    size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace ondrel
