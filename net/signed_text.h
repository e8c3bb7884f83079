#pragma once
// The strict numbers of the signed texts (release statement, key list);
// their lines are storage/tagged_line.h's.
//
// Thread-safety: a plain function of its arguments.
#include <cstdint>
#include <optional>
#include <string_view>

#include "storage/tagged_line.h"

namespace ondrel {

// A decimal number from 1 to `most` without leading zeros or signs, of 15
// digits at most.
std::optional<uint64_t> readSignedNumber(std::string_view text, uint64_t most);

}  // namespace ondrel
