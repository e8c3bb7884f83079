#pragma once
// The manifest document exactly as the launcher reads it.
#include <string>
#include <string_view>
#include <vector>

#include "net/manifest.h"

namespace ondrel {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

// `text` as a JSON string literal: quotes and backslashes escaped, control
// characters as \n, \t, ... or \u00XX, everything else (UTF-8 included) as is.
std::string jsonString(std::string_view text);

// {"ok":true,"game":{"slug":..,"name":..},"launch":{"linux":..},"files":[..]},
// one file object per line, in the order given; "blocks" (and
// "blocks_sha256", the index's own digest) only where a file
// names its block index.
std::string manifestJson(const GameManifest& manifest);

}  // namespace ondrel
