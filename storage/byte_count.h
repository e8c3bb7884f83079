#pragma once
// Sums of file sizes as a manifest or a folder gives them.
#include <cstdint>

namespace ondrel {

// Byte counts add without wrapping: a huge size keeps a sum huge, so a
// free-space check refuses it instead of seeing a small number.
// Thread-safety: a pure function.
inline uint64_t addSaturating(uint64_t sum, uint64_t size) {
    return sum + size < sum ? UINT64_MAX : sum + size;
}

}  // namespace ondrel
