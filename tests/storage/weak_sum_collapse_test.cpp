// The weak sum on the windows that made rsync's 16-bit sums collapse: with
// every block size in use a multiple of 2^16, a run of one even byte value
// summed to 0 and of an odd one to 0x80000000 (above 1 GiB, every run to 0),
// so a block of spaces matched weakly at every offset of zero padding.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "storage/block_index.h"

namespace ondrel {

namespace {

// The sum of a window of `length` bytes that repeats `pattern`, written out
// (a and b modulo 2^32, (a * 0x85EBCA6B) xor (b rotated left by 16)),
// without building the window.
uint32_t periodicOracle(const std::vector<uint8_t>& pattern, uint64_t length) {
    uint64_t a = 0;
    uint64_t b = 0;
    const uint64_t period = pattern.size();
    for (uint64_t j = 0; j < period; ++j) {
        // The byte at j, j + p, j + 2p, ...: (length / p) times, at distances length - j - m p.
        const uint64_t times = length / period;
        const uint64_t distances = times * (length - j) - period * (times * (times - 1) / 2);
        a += times * pattern[j];
        b += distances * pattern[j];
    }
    const auto b32 = static_cast<uint32_t>(b);
    return static_cast<uint32_t>(a * 0x85EBCA6Bu) ^ ((b32 << 16) | (b32 >> 16));
}

// Every block size an index may have: 64 KiB, doubled up to 16 MiB.
std::vector<uint32_t> blockSizes() {
    std::vector<uint32_t> sizes;
    for (uint32_t size = 64u << 10; size <= kMaxBlockSize; size <<= 1) sizes.push_back(size);
    return sizes;
}

TEST(WeakSumCollapse, TheOracleIsTheSum) {
    for (const std::vector<uint8_t>& pattern : std::vector<std::vector<uint8_t>>{{0}, {0x20}, {0xff}, {0, 0xff}}) {
        for (const uint32_t length : {64u << 10, 128u << 10}) {
            std::vector<uint8_t> window(length);
            for (size_t i = 0; i < window.size(); ++i) window[i] = pattern[i % pattern.size()];
            EXPECT_EQ(weakSum(window.data(), window.size()), periodicOracle(pattern, length)) << length;
        }
    }
}

TEST(WeakSumCollapse, RunsOfDifferentBytesNeverShareASum) {
    for (const uint32_t length : blockSizes()) {
        std::set<uint32_t> sums;
        for (int value = 0; value < 256; ++value) sums.insert(periodicOracle({static_cast<uint8_t>(value)}, length));
        EXPECT_EQ(sums.size(), 256u) << "block size " << length;
    }
}

// Two-byte patterns (a classic of padding and of pixel data) collapsed the
// same way: every one of them summed to one of two values.
TEST(WeakSumCollapse, TwoBytePatternsAreToldApart) {
    for (const uint32_t length : blockSizes()) {
        std::set<uint32_t> sums;
        size_t patterns = 0;
        for (int first = 0; first < 256; ++first) {
            for (int second = 0; second < 256; second += 3) {
                sums.insert(periodicOracle({static_cast<uint8_t>(first), static_cast<uint8_t>(second)}, length));
                ++patterns;
            }
        }
        EXPECT_EQ(sums.size(), patterns) << "block size " << length;
    }
}

// A block of spaces against zero padding, the case that took hours: the
// rolling sum over the padding never meets the spaces' sum.
TEST(WeakSumCollapse, ZeroPaddingNeverMeetsABlockOfSpaces) {
    constexpr size_t kBlock = 64u << 10;
    const std::vector<uint8_t> spaces(kBlock, ' ');
    const uint32_t target = weakSum(spaces.data(), spaces.size());
    std::vector<uint8_t> padding(4 * kBlock, 0);
    for (size_t i = 0; i < kBlock; ++i) padding[i] = static_cast<uint8_t>(i * 7919 >> 3);  // data before it
    RollingSum sum;
    sum.reset(padding.data(), kBlock);
    size_t hits = sum.value() == target ? 1 : 0;
    for (size_t at = 1; at + kBlock <= padding.size(); ++at) {
        sum.roll(padding[at - 1], padding[at - 1 + kBlock]);
        hits += sum.value() == target ? 1 : 0;
    }
    EXPECT_EQ(hits, 0u);
}

}  // namespace

}  // namespace ondrel
