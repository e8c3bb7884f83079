#pragma once
// The one generator of test bytes: a fixed stream per seed, so that any part
// of it can be made again on its own (the test server sends ranges of it) and
// a shorter call gives a prefix of a longer one.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ondrel {

// Bytes [offset, offset + size) of the stream for `seed`.
// Thread-safe: a pure function.
std::string randomBytes(size_t size, uint64_t seed, uint64_t offset = 0);

// The same bytes written to `out`. Thread-safe: a pure function.
void fillRandomBytes(char* out, size_t size, uint64_t seed, uint64_t offset);

}  // namespace ondrel
