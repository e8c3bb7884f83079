// The SHA-256 compression function on the x86 SHA extensions. Only this
// function is compiled for them (target attribute), so the program still runs
// on processors without them; sha256BlocksShaNi() asks CPUID first.
#include "storage/sha256_blocks.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cpuid.h>
#include <immintrin.h>

#include <utility>

#define ONDREL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))
#define ONDREL_SHA_INLINE __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline

namespace ondrel {

namespace {

// Four rounds (group G of 16) with the message words in m[G % 4]; the
// schedule for four groups ahead is computed alongside, as the instructions
// are designed to be used (sha256msg1 two groups early, sha256msg2 one early).
template <int G>
ONDREL_SHA_INLINE void fourRounds(__m128i& abef, __m128i& cdgh, __m128i* m, const uint8_t* block) {
    if constexpr (G < 4) {
        const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
        m[G] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * G)), byteSwap);
    }
    __m128i words =
        _mm_add_epi32(m[G & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * G)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
    if constexpr (G >= 3 && G <= 14) {
        __m128i& next = m[(G + 1) & 3];
        next = _mm_add_epi32(next, _mm_alignr_epi8(m[G & 3], m[(G - 1) & 3], 4));
        next = _mm_sha256msg2_epu32(next, m[G & 3]);
    }
    words = _mm_shuffle_epi32(words, 0x0e);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
    if constexpr (G >= 1 && G <= 12) m[(G - 1) & 3] = _mm_sha256msg1_epu32(m[(G - 1) & 3], m[G & 3]);
}

template <int... G>
ONDREL_SHA_INLINE void allRounds(__m128i& abef, __m128i& cdgh, __m128i* m, const uint8_t* block,
                                 std::integer_sequence<int, G...>) {
    (fourRounds<G>(abef, cdgh, m, block), ...);
}

ONDREL_SHA_TARGET void blocksShaNi(uint32_t state[8], const uint8_t* blocks, size_t count) {
    // The instructions keep the state as the two halves ABEF and CDGH.
    const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xb1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1b);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xf0);

    for (; count > 0; --count, blocks += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i m[4];
        allRounds(abef, cdgh, m, blocks, std::make_integer_sequence<int, 16>());
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xf0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

bool processorHasShaNi() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = ecx & bit_SSSE3;
    const bool sse41 = ecx & bit_SSE4_1;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return ssse3 && sse41 && (ebx & bit_SHA);
}

}  // namespace

Sha256Blocks sha256BlocksShaNi() {
    return processorHasShaNi() ? blocksShaNi : nullptr;
}

#else

Sha256Blocks sha256BlocksShaNi() {
    return nullptr;
}

#endif

}  // namespace ondrel
