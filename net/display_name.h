#pragma once
// The game's name as the window shows it: bounded, so a huge name from the
// server costs neither memory in every frame nor time in the text layout.
#include <cstddef>
#include <string>

namespace ondrel {

constexpr size_t kMaxDisplayNameCharacters = 80;

// Keeps the first kMaxDisplayNameCharacters characters (UTF-8 code points)
// and ends a longer name with "…".
std::string boundedDisplayName(std::string name);

}  // namespace ondrel
