#pragma once
// "tag value\n" lines, the layout of the launcher's signed texts and of the
// records it keeps of them.
//
// Thread-safety: a plain function of its arguments.
#include <optional>
#include <string_view>

namespace ondrel {

// The next line of `text` without its "\n", when it starts with `tag`; the
// rest of `text` stays. Nothing when there is no such line.
std::optional<std::string_view> takeLine(std::string_view& text, std::string_view tag);

}  // namespace ondrel
