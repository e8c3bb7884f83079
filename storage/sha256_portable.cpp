// The SHA-256 compression function of FIPS 180-4 in plain C++. All 64 rounds
// are unrolled at compile time, so the working variables stay in registers and
// rotate names instead of moving values. The message schedule is computed four
// words at a time with the compiler's generic vectors (SSE2 on x86-64, NEON on
// ARM), four rounds ahead of its use, and stored with the round constants
// already added: the scalar rounds then do one load and one add for both.
#include "storage/sha256_blocks.h"

#include <bit>
#include <cstring>
#include <utility>

// On x86-64 GCC also builds a copy for processors with AVX2 and BMI2 (rorx and
// andn make the rounds about a fifth faster) and picks one at load time. The
// load-time choice runs before ThreadSanitizer's runtime is ready, so sanitizer
// builds keep the single default copy.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define ONDREL_PORTABLE_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ONDREL_PORTABLE_CLONES
#endif

namespace ondrel {

const uint32_t kSha256RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

using Words4 = uint32_t __attribute__((vector_size(16)));

inline uint32_t loadBigEndian(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}

inline uint32_t bigSigma0(uint32_t x) {
    return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
inline uint32_t bigSigma1(uint32_t x) {
    return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
inline uint32_t majority(uint32_t a, uint32_t b, uint32_t c) {
    return ((a | b) & c) | (a & b);
}
inline Words4 smallSigma0(Words4 x) {
    return (x >> 7 ^ x << 25) ^ (x >> 18 ^ x << 14) ^ (x >> 3);
}
inline Words4 smallSigma1(Words4 x) {
    return (x >> 17 ^ x << 15) ^ (x >> 19 ^ x << 13) ^ (x >> 10);
}

// W[t..t+3] from W[t-16..t-1] held in x0 (oldest) to x3. W[t+2] and W[t+3]
// need sigma1 of W[t] and W[t+1], so the upper half is finished last.
[[gnu::always_inline]] inline Words4 nextWords(Words4 x0, Words4 x1, Words4 x2, Words4 x3) {
    const Words4 zero = {0, 0, 0, 0};
    Words4 w =
        x0 + smallSigma0(__builtin_shufflevector(x0, x1, 1, 2, 3, 4)) + __builtin_shufflevector(x2, x3, 1, 2, 3, 4);
    w += __builtin_shufflevector(smallSigma1(x3), zero, 2, 3, 4, 5);
    w += __builtin_shufflevector(zero, smallSigma1(w), 0, 1, 4, 5);
    return w;
}

// Round I. The working variable that is "a" in round 0 sits in v[0]; each
// round shifts the names by one. wk[I] is W[I] + K[I]. Ch(e, f, g) is written
// as two terms with disjoint bits, so they add like they xor and the sum needs
// no extra dependency on e.
template <int I>
[[gnu::always_inline]] inline void round(uint32_t* v, const uint32_t* wk) {
    constexpr int a = (0 - I) & 7, b = (1 - I) & 7, c = (2 - I) & 7, d = (3 - I) & 7;
    constexpr int e = (4 - I) & 7, f = (5 - I) & 7, g = (6 - I) & 7, h = (7 - I) & 7;
    const uint32_t t1 = v[h] + wk[I] + (v[e] & v[f]) + (~v[e] & v[g]) + bigSigma1(v[e]);
    v[d] += t1;
    v[h] = t1 + bigSigma0(v[a]) + majority(v[a], v[b], v[c]);
}

// Rounds 4G to 4G+3, and the schedule words they will need four groups later.
template <int G>
[[gnu::always_inline]] inline void fourRounds(uint32_t* v, Words4* x, uint32_t* wk) {
    if constexpr (G < 12) {
        const Words4 next = nextWords(x[G & 3], x[(G + 1) & 3], x[(G + 2) & 3], x[(G + 3) & 3]);
        x[G & 3] = next;
        Words4 k;
        std::memcpy(&k, kSha256RoundConstants + 4 * G + 16, sizeof k);
        const Words4 sum = next + k;
        std::memcpy(wk + 4 * G + 16, &sum, sizeof sum);
    }
    round<4 * G>(v, wk);
    round<4 * G + 1>(v, wk);
    round<4 * G + 2>(v, wk);
    round<4 * G + 3>(v, wk);
}

template <int... G>
[[gnu::always_inline]] inline void allRounds(uint32_t* v, Words4* x, uint32_t* wk, std::integer_sequence<int, G...>) {
    (fourRounds<G>(v, x, wk), ...);
}

}  // namespace

ONDREL_PORTABLE_CLONES
void sha256BlocksPortable(uint32_t state[8], const uint8_t* blocks, size_t count) {
    for (; count > 0; --count, blocks += 64) {
        uint32_t w[16];
        alignas(16) uint32_t wk[64];
        for (int i = 0; i < 16; ++i) {
            w[i] = loadBigEndian(blocks + 4 * i);
            wk[i] = w[i] + kSha256RoundConstants[i];
        }
        Words4 x[4];
        std::memcpy(x, w, sizeof x);
        uint32_t v[8];
        for (int i = 0; i < 8; ++i) v[i] = state[i];
        allRounds(v, x, wk, std::make_integer_sequence<int, 16>());
        for (int i = 0; i < 8; ++i) state[i] += v[i];
    }
}

}  // namespace ondrel
