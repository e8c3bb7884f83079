// The block index: block sizes, the sums of every block (against sums taken
// independently here, OpenSSL's SHA-256 for the strong ones), the rolling
// sum at every offset, and what the reader refuses.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "storage/block_index.h"
#include "tests/support/random_bytes.h"

namespace ondrel {

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
constexpr uint64_t kGiB = 1024 * kMiB;
constexpr size_t kBlock = 64 * 1024;  // the block size of every file up to 1 GiB

// The test bytes of randomBytes, as the index functions take them.
std::vector<uint8_t> randomVector(size_t size, uint64_t seed) {
    const std::string bytes = randomBytes(size, seed);
    return {bytes.begin(), bytes.end()};
}

// rsync's weak sum written out: a is the sum of the bytes, b the sum of each
// byte times its distance from the end of the window, both modulo 2^16.
uint32_t weakOracle(const uint8_t* data, size_t length) {
    uint64_t a = 0;
    uint64_t b = 0;
    for (size_t i = 0; i < length; ++i) {
        a += data[i];
        b += (length - i) * uint64_t{data[i]};
    }
    return static_cast<uint32_t>((a & 0xffff) | ((b & 0xffff) << 16));
}

std::array<uint8_t, 32> opensslSha256(const uint8_t* data, size_t length) {
    std::array<uint8_t, 32> digest{};
    SHA256(data, length, digest.data());
    return digest;
}

// The index of `bytes`, block by block, the last block padded with zeros.
BlockIndex expectedIndex(const std::vector<uint8_t>& bytes) {
    BlockIndex index;
    index.blockSize = static_cast<uint32_t>(kBlock);
    index.fileSize = bytes.size();
    index.sha256 = opensslSha256(bytes.data(), bytes.size());
    for (size_t at = 0; at < bytes.size(); at += kBlock) {
        std::vector<uint8_t> block(kBlock, 0);
        std::memcpy(block.data(), bytes.data() + at, std::min(kBlock, bytes.size() - at));
        BlockSums sums;
        sums.weak = weakOracle(block.data(), block.size());
        const std::array<uint8_t, 32> digest = opensslSha256(block.data(), block.size());
        std::memcpy(sums.strong.data(), digest.data(), sums.strong.size());
        index.blocks.push_back(sums);
    }
    return index;
}

// The builder fed `bytes` in pieces of `piece` bytes.
std::string builtIndex(const std::vector<uint8_t>& bytes, size_t piece) {
    BlockIndexBuilder builder(bytes.size());
    for (size_t at = 0; at < bytes.size(); at += piece)
        builder.update(bytes.data() + at, std::min(piece, bytes.size() - at));
    BlockIndex index;
    EXPECT_TRUE(builder.finish(index));
    return serializeBlockIndex(index);
}

TEST(BlockIndex, BlockSizeGrowsAboveOneGibibyteUpToItsCeiling) {
    struct Case {
        uint64_t fileSize;
        uint32_t blockSize;
    };
    const Case cases[] = {
        {0, 64 * kKiB},
        {1, 64 * kKiB},
        {kGiB, 64 * kKiB},  // 16384 blocks exactly
        {kGiB + 1, 128 * kKiB},
        {2 * kGiB, 128 * kKiB},
        {2 * kGiB + 1, 256 * kKiB},
        {100 * kGiB, 8 * kMiB},
        {256 * kGiB, 16 * kMiB},  // the largest file an index describes: 16384 blocks of 16 MiB
        {256 * kGiB + 1, 16 * kMiB},
        {std::numeric_limits<uint64_t>::max(), 16 * kMiB},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blockSizeFor(c.fileSize), c.blockSize) << c.fileSize;
        if (c.fileSize <= 256 * kGiB) {
            EXPECT_LE((c.fileSize + c.blockSize - 1) / c.blockSize, kMostBlocks) << c.fileSize;
        }
    }
}

TEST(BlockIndex, WeakSumIsRsyncs) {
    const uint8_t three[] = {1, 2, 3};
    // a = 1 + 2 + 3, b = 3*1 + 2*2 + 1*3
    EXPECT_EQ(weakSum(three, 3), 6u | (10u << 16));
    EXPECT_EQ(weakSum(three, 0), 0u);
    // Both halves wrap at 2^16.
    const std::vector<uint8_t> full(kBlock, 0xff);
    EXPECT_EQ(weakSum(full.data(), full.size()), weakOracle(full.data(), full.size()));
}

// Files around block boundaries: exactly a multiple of the block size (no
// tail), a 1-byte tail, a tail one byte short of a block. Every block's sums
// are those of its bytes padded with zeros, whatever pieces the builder is fed.
TEST(BlockIndex, BuilderGivesEveryBlocksSumsForAnyFeeding) {
    struct Case {
        size_t size;
        size_t blocks;
    };
    const Case cases[] = {
        {0, 0},          {1, 1},          {kBlock - 1, 1},     {kBlock, 1},
        {kBlock + 1, 2}, {2 * kBlock, 2}, {2 * kBlock + 1, 3}, {3 * kBlock - 1, 3},
        {5 * kBlock, 5},
    };
    const size_t pieces[] = {1, 7, 4096, kBlock - 1, kBlock, kBlock + 3, 1u << 20};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<uint8_t> bytes = randomVector(c.size, static_cast<uint32_t>(c.size));
        const BlockIndex expected = expectedIndex(bytes);
        ASSERT_EQ(expected.blocks.size(), c.blocks);
        const std::string serialized = serializeBlockIndex(expected);
        EXPECT_EQ(serialized.size(), kBlockIndexHeaderBytes + c.blocks * kBlockRecordBytes);
        for (const size_t piece : pieces) EXPECT_EQ(builtIndex(bytes, piece), serialized) << "pieces of " << piece;
    }
}

// A short last block is summed as if zeros followed it: its sums equal those
// of a full block holding the same bytes and zeros, while the file's size
// and digest still tell the two files apart.
TEST(BlockIndex, ShortLastBlockIsPaddedWithZeros) {
    std::vector<uint8_t> tail = randomVector(kBlock + 1, 5);
    std::vector<uint8_t> padded = tail;
    padded.resize(2 * kBlock, 0);
    BlockIndex a;
    BlockIndex b;
    ASSERT_TRUE(parseBlockIndex(builtIndex(tail, kBlock), a));
    ASSERT_TRUE(parseBlockIndex(builtIndex(padded, kBlock), b));
    ASSERT_EQ(a.blocks.size(), 2u);
    ASSERT_EQ(b.blocks.size(), 2u);
    EXPECT_EQ(a.blocks[1].weak, b.blocks[1].weak);
    EXPECT_EQ(a.blocks[1].strong, b.blocks[1].strong);
    EXPECT_NE(a.fileSize, b.fileSize);
    EXPECT_NE(a.sha256, b.sha256);
}

TEST(BlockIndex, BuilderRefusesAnotherSizeThanAnnounced) {
    const std::vector<uint8_t> bytes = randomVector(kBlock + 10, 3);
    for (const size_t fed : {size_t{0}, kBlock + 9, kBlock + 11}) {
        BlockIndexBuilder builder(kBlock + 10);
        const std::vector<uint8_t> more = randomVector(fed, 4);
        builder.update(more.data(), more.size());
        BlockIndex index;
        EXPECT_FALSE(builder.finish(index)) << fed;
    }
}

// After any number of rolls the sum is the one taken afresh on the window
// where it stands, at every offset, for the block sizes in use (whose
// lengths are 0 modulo 2^16) and for other window lengths.
TEST(BlockIndex, RollingSumEqualsAFreshSumAtEveryOffset) {
    for (const size_t window : {size_t{1}, size_t{2}, size_t{17}, size_t{1000}, size_t{65535}, kBlock, 2 * kBlock}) {
        SCOPED_TRACE(window);
        const size_t rolls = std::min<size_t>(4000, (size_t{1} << 27) / window);
        std::vector<uint8_t> data = randomVector(window + rolls, static_cast<uint32_t>(window));
        // A stretch of 0xff bytes pushes both halves through their wrap.
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(data.size() / 3),
                  data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2), uint8_t{0xff});
        RollingSum sum;
        sum.reset(data.data(), window);
        ASSERT_EQ(sum.value(), weakOracle(data.data(), window));
        for (size_t at = 1; at <= rolls; ++at) {
            sum.roll(data[at - 1], data[at - 1 + window]);
            ASSERT_EQ(sum.value(), weakSum(data.data() + at, window)) << "offset " << at;
        }
        EXPECT_EQ(sum.value(), weakOracle(data.data() + rolls, window));
    }
}

// Little-endian integer written over `bytes` at `at`.
void putAt(std::string& bytes, size_t at, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// The header of an index claiming `fileSize` with its right block size,
// followed by `records` records of zeros.
std::string claimedIndex(uint64_t fileSize, uint64_t records) {
    BlockIndex index;
    index.blockSize = blockSizeFor(fileSize);
    index.fileSize = fileSize;
    index.blocks.resize(static_cast<size_t>(records));
    return serializeBlockIndex(index);
}

TEST(BlockIndex, ReaderRefusesMalformedIndexes) {
    const std::string good = builtIndex(randomVector(3 * kBlock + 5, 9), kBlock);  // 4 blocks
    const size_t blockSizeAt = 8;
    const size_t fileSizeAt = 12;
    struct Case {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    auto with = [&](auto change) {
        std::string bytes = good;
        change(bytes);
        return bytes;
    };
    const std::vector<Case> cases = {
        {"as built", good, true},
        {"empty", "", false},
        {"header cut short", good.substr(0, kBlockIndexHeaderBytes - 1), false},
        {"the earlier layout's magic", with([](std::string& b) { b[7] = '1'; }), false},
        {"wrong magic", with([](std::string& b) { b[0] = 'X'; }), false},
        {"block size not the one of the file size", with([&](std::string& b) { putAt(b, blockSizeAt, 2 * kBlock, 4); }),
         false},
        {"file size needing a record more", with([&](std::string& b) { putAt(b, fileSizeAt, 4 * kBlock + 1, 8); }),
         false},
        {"file size needing a record fewer", with([&](std::string& b) { putAt(b, fileSizeAt, 3 * kBlock, 8); }), false},
        {"a record too few", good.substr(0, good.size() - kBlockRecordBytes), false},
        {"a record too many", good + std::string(kBlockRecordBytes, '\0'), false},
        {"one trailing byte", good + "x", false},
        {"a record's worth less one trailing", good + std::string(kBlockRecordBytes - 1, '\0'), false},
        {"the empty file's index", claimedIndex(0, 0), true},
        {"the empty file with a record", claimedIndex(0, 1), false},
        // The largest index there is, and one record past it.
        {"256 GiB in 16384 blocks", claimedIndex(256 * kGiB, kMostBlocks), true},
        {"a byte more in 16385 blocks", claimedIndex(256 * kGiB + 1, kMostBlocks + 1), false},
        {"the largest size with few records", claimedIndex(std::numeric_limits<uint64_t>::max(), 4), false},
    };
    for (const Case& c : cases) {
        BlockIndex index;
        EXPECT_EQ(parseBlockIndex(c.bytes, index), c.accepted) << c.what;
    }
    EXPECT_EQ(claimedIndex(256 * kGiB, kMostBlocks).size(), kMaxBlockIndexBytes);
}

TEST(BlockIndex, SerializeAndParseRoundTrip) {
    const std::vector<uint8_t> bytes = randomVector(7 * kBlock + 123, 11);
    const BlockIndex expected = expectedIndex(bytes);
    const std::string serialized = serializeBlockIndex(expected);
    BlockIndex parsed;
    ASSERT_TRUE(parseBlockIndex(serialized, parsed));
    EXPECT_EQ(parsed.blockSize, expected.blockSize);
    EXPECT_EQ(parsed.fileSize, expected.fileSize);
    EXPECT_EQ(parsed.sha256, expected.sha256);
    ASSERT_EQ(parsed.blocks.size(), expected.blocks.size());
    for (size_t i = 0; i < parsed.blocks.size(); ++i) {
        EXPECT_EQ(parsed.blocks[i].weak, expected.blocks[i].weak) << i;
        EXPECT_EQ(parsed.blocks[i].strong, expected.blocks[i].strong) << i;
    }
    EXPECT_EQ(serializeBlockIndex(parsed), serialized);
    // The layout as written: magic, then little-endian block size and file size.
    EXPECT_EQ(serialized.substr(0, 8), "ONDRBLK2");
    EXPECT_EQ(serialized.substr(8, 4), std::string("\x00\x00\x01\x00", 4));
    EXPECT_EQ(serialized.substr(12, 8), std::string("\x7b\x00\x07\x00\x00\x00\x00\x00", 8));
}

}  // namespace

}  // namespace ondrel
