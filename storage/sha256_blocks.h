#pragma once
// The SHA-256 compression functions behind Sha256 (internal to storage/).
#include "storage/sha256.h"

#include <cstddef>
#include <cstdint>

namespace ondrel {

// FIPS 180-4 section 4.2.2.
extern const uint32_t kSha256RoundConstants[64];

// Plain C++; runs everywhere.
void sha256BlocksPortable(uint32_t state[8], const uint8_t* blocks, size_t count);
// The x86 SHA extensions function when this processor has them, else null.
Sha256Blocks sha256BlocksShaNi();

}  // namespace ondrel
