/*
 * Cuts one tagged line off the front of a text, advancing the caller's view only when it succeeds.
 */
#include "storage/tagged_line.h"

namespace ondrel {

std::optional<std::string_view> takeLine(std::string_view& text, std::string_view tag) {
    const size_t newline = text.find('\n');
    if (newline == std::string_view::npos || !text.starts_with(tag)) return std::nullopt;
    const std::string_view value = text.substr(tag.size(), newline - tag.size());
    // Drops the newline too, so the next call starts at the following line.
    text.remove_prefix(newline + 1);
    return value;
}

}  // namespace ondrel
