#pragma once
// The block index of a large file: what a launcher needs to rebuild the new
// version of a file from an older copy, fetching only the blocks it lacks.
//
// Layout, all integers little-endian:
//   8 bytes   "ONDRBLK3"
//   u32       block size, always blockSizeFor(file size)
//   u64       file size
//   32 bytes  SHA-256 of the whole file
//   per block, in file order: u32 weak sum, 3 bytes strong sum
// The last block is padded with zero bytes to the block size before both sums
// are taken, so every block is matched the same way.
//
// The weak sum rolls (one byte in, one byte out in constant time) so that an
// older copy can be searched at every offset; the strong sum, the first 3
// bytes of the block's SHA-256, confirms a weak match. Together 56 bits:
// where an older copy has nothing in common with the new file, every offset
// is rolled over and a false match comes about once in 16,000 updates of a
// 512 MiB file (once in 16 of the largest, 16384 blocks of 16 MiB); where
// blocks match, the search jumps over them and false matches become rarer
// still. A false match only costs a whole-file download, as the assembled
// file's SHA-256 is checked. Seven bytes a block keep the index small: it is
// fetched whole before any block.
//
// The earlier layout "ONDRBLK2" took rsync's sums modulo 2^16, which
// collapse for every block size in use (a multiple of 2^16): any run of one
// even byte value summed to 0, of an odd one to 0x80000000, so a block of
// spaces matched weakly at every offset of zero padding. Its indexes are not
// read (the file is fetched whole); the publisher writes every index anew in
// this layout.
//
// Thread-safety: value types and pure functions; a builder or a rolling sum
// belongs to one thread at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/sha256.h"

namespace ondrel {

// Files at least this large get a block index.
constexpr uint64_t kBlockIndexFrom = 1ull << 20;
constexpr uint32_t kMaxBlockSize = 16u << 20;
constexpr size_t kBlockIndexHeaderBytes = 8 + 4 + 8 + 32;
constexpr size_t kBlockRecordBytes = 4 + 3;
constexpr uint64_t kMostBlocks = 16384;
// No valid index is larger (files up to kMostBlocks * kMaxBlockSize bytes).
constexpr uint64_t kMaxBlockIndexBytes = kBlockIndexHeaderBytes + kMostBlocks * kBlockRecordBytes;

// 64 KiB up to 1 GiB; above, doubled until the file has at most kMostBlocks
// blocks, up to kMaxBlockSize.
uint32_t blockSizeFor(uint64_t fileSize);

using StrongSum = std::array<uint8_t, 3>;

struct BlockSums {
    uint32_t weak = 0;
    StrongSum strong{};
};

struct BlockIndex {
    uint32_t blockSize = 0;
    uint64_t fileSize = 0;
    std::array<uint8_t, 32> sha256{};
    std::vector<BlockSums> blocks;  // ceil(fileSize / blockSize) of them
};

// The rolling weak sum over a window of fixed length L: rsync's two sums
// kept to 32 bits, a = sum of the bytes and b = sum of each byte times its
// distance from the window's end (L - i), both modulo 2^32, mixed into one
// value as (a * kWeakMix) xor (b rotated left by 16 bits). For L up to 2^24
// a never wraps, and a run of byte value x sums to a = L * x: runs of
// different values never share a weak sum, whatever the block size. The
// rotation keeps b's low bits apart from a's: with a block size of 2^k,
// windows repeating a short pattern have a and b that differ only in their
// top bits, which a plain sum of the two would fold onto each other.
constexpr uint32_t kWeakMix = 0x85EBCA6Bu;

class RollingSum {
public:
    // Starts over on the `length` bytes at `data`.
    void reset(const uint8_t* data, size_t length);
    // Slides the window one byte: `out` leaves at the front, `in` enters at the back.
    void roll(uint8_t out, uint8_t in) {
        a_ = a_ - out + in;
        b_ = b_ - length_ * out + a_;
    }
    uint32_t value() const { return (a_ * kWeakMix) ^ ((b_ << 16) | (b_ >> 16)); }

private:
    uint32_t a_ = 0;
    uint32_t b_ = 0;
    uint32_t length_ = 0;  // only its low 32 bits matter to the sums
};

uint32_t weakSum(const uint8_t* data, size_t length);
StrongSum strongSum(const uint8_t* data, size_t length);

// Builds the index of a file fed in order in pieces of any size.
class BlockIndexBuilder {
public:
    explicit BlockIndexBuilder(uint64_t fileSize);
    void update(const uint8_t* data, size_t length);
    // The index; false when the bytes fed were not the announced file size.
    bool finish(BlockIndex& out);

private:
    void closeBlock();

    BlockIndex index_;
    Sha256 whole_;
    std::vector<uint8_t> block_;
    size_t fill_ = 0;
    uint64_t fed_ = 0;
};

std::string serializeBlockIndex(const BlockIndex& index);

// Reads an index, checking its layout: magic, the block size the file size
// calls for, at most kMostBlocks records and exactly as many as the file size
// needs, no trailing bytes. False on any doubt; `out` is then unspecified.
bool parseBlockIndex(std::string_view bytes, BlockIndex& out);

}  // namespace ondrel
