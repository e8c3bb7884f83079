#include "tests/support/random_bytes.h"

namespace ondrel {

namespace {

// splitmix64 over a counter: every 8-byte word of the stream is made from
// its own index, so a range costs nothing to reach.
uint64_t word(uint64_t seed, uint64_t index) {
    uint64_t z = seed * 0x9E3779B97F4A7C15ull + index + 1;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

void fillRandomBytes(char* out, size_t size, uint64_t seed, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        const uint64_t at = offset + done;
        const uint64_t w = word(seed, at / 8);
        for (uint64_t b = at % 8; b < 8 && done < size; ++b) out[done++] = static_cast<char>(w >> (8 * b));
    }
}

std::string randomBytes(size_t size, uint64_t seed, uint64_t offset) {
    std::string bytes(size, '\0');
    fillRandomBytes(bytes.data(), size, seed, offset);
    return bytes;
}

}  // namespace ondrel
