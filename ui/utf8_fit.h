#pragma once
// How much of a text fits into a field's fixed buffer.
//
// Threads: a plain function, safe anywhere.
#include <cstddef>
#include <string>

namespace ondrel {

// The length of the longest start of `text` of at most `room` bytes that
// cuts no UTF-8 sequence, so that the field shows no broken character.
size_t utf8Fit(const std::string& text, size_t room);

}  // namespace ondrel
