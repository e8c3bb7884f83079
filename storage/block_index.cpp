// Block index layout, sums and builder; see block_index.h.
#include "storage/block_index.h"

#include <algorithm>
#include <cstring>

namespace ondrel {

namespace {

constexpr char kMagic[8] = {'O', 'N', 'D', 'R', 'B', 'L', 'K', '3'};
constexpr uint64_t kDefaultBlockCeiling = 1ull << 30;

void putLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint64_t getLe(const char* data, int bytes) {
    uint64_t value = 0;
    // The cast to uint8_t comes first because char may be signed: 0xff would otherwise widen to
    // all ones and spoil the higher bytes.
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(static_cast<uint8_t>(data[i])) << (8 * i);
    return value;
}

uint64_t blockCount(uint64_t fileSize, uint32_t blockSize) {
    // Rounds up without adding blockSize - 1 first, which could overflow for a fileSize near 2^64:
    // 131073 bytes in blocks of 65536 make 2 + 1 = 3.
    return fileSize / blockSize + (fileSize % blockSize != 0 ? 1 : 0);
}

}  // namespace

uint32_t blockSizeFor(uint64_t fileSize) {
    uint32_t size = 64u << 10;
    // At the ceiling, 64 KiB blocks number exactly kMostBlocks (2^30 / 2^16 = 16384). For 3 GiB
    // the loop goes from 49152 blocks to 24576 to 12288 and stops at 256 KiB.
    if (fileSize <= kDefaultBlockCeiling) return size;
    while (size < kMaxBlockSize && blockCount(fileSize, size) > kMostBlocks) size <<= 1;
    return size;
}

void RollingSum::reset(const uint8_t* data, size_t length) {
    uint32_t a = 0;
    uint32_t b = 0;
    for (size_t i = 0; i < length; ++i) {
        a += data[i];
        // The first byte weighs length and the last 1. For 1, 2, 3 this gives a = 6 and b = 3 + 4
        // + 3 = 10; rolling 1 out and 4 in gives a = 9 and b = 10 - 3 + 9 = 16, the same as a
        // fresh reset on 2, 3, 4.
        b += static_cast<uint32_t>(length - i) * data[i];
    }
    a_ = a;
    b_ = b;
    length_ = static_cast<uint32_t>(length);
}

uint32_t weakSum(const uint8_t* data, size_t length) {
    RollingSum sum;
    sum.reset(data, length);
    return sum.value();
}

StrongSum strongSum(const uint8_t* data, size_t length) {
    Sha256 hash;
    hash.update(data, length);
    uint8_t digest[32];
    hash.finish(digest);
    StrongSum out;
    std::memcpy(out.data(), digest, out.size());
    return out;
}

BlockIndexBuilder::BlockIndexBuilder(uint64_t fileSize) {
    index_.fileSize = fileSize;
    index_.blockSize = blockSizeFor(fileSize);
    index_.blocks.reserve(static_cast<size_t>(blockCount(fileSize, index_.blockSize)));
    block_.assign(index_.blockSize, 0);
}

void BlockIndexBuilder::closeBlock() {
    // block_ is reused, so a short last block would otherwise carry the tail of the block before
    // it into its sums.
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(fill_), block_.end(), uint8_t{0});
    index_.blocks.push_back({weakSum(block_.data(), block_.size()), strongSum(block_.data(), block_.size())});
    fill_ = 0;
}

void BlockIndexBuilder::update(const uint8_t* data, size_t length) {
    // The file's hash takes the bytes as fed, without the padding closeBlock adds.
    whole_.update(data, length);
    fed_ += length;
    while (length > 0) {
        const size_t take = std::min(length, block_.size() - fill_);
        std::memcpy(block_.data() + fill_, data, take);
        fill_ += take;
        data += take;
        length -= take;
        if (fill_ == block_.size()) closeBlock();
    }
}

bool BlockIndexBuilder::finish(BlockIndex& out) {
    // Full blocks were closed in update, so only a short last one is left here; a file that is an
    // exact multiple of the block size gets no extra block of zeros.
    if (fill_ > 0) closeBlock();
    whole_.finish(index_.sha256.data());
    if (fed_ != index_.fileSize) return false;
    out = std::move(index_);
    return true;
}

std::string serializeBlockIndex(const BlockIndex& index) {
    std::string out(kMagic, sizeof kMagic);
    out.reserve(kBlockIndexHeaderBytes + index.blocks.size() * kBlockRecordBytes);
    putLe(out, index.blockSize, 4);
    putLe(out, index.fileSize, 8);
    out.append(reinterpret_cast<const char*>(index.sha256.data()), index.sha256.size());
    for (const BlockSums& block : index.blocks) {
        putLe(out, block.weak, 4);
        out.append(reinterpret_cast<const char*>(block.strong.data()), block.strong.size());
    }
    return out;
}

bool parseBlockIndex(std::string_view bytes, BlockIndex& out) {
    if (bytes.size() < kBlockIndexHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
    const char* p = bytes.data() + sizeof kMagic;
    const uint64_t blockSize = getLe(p, 4);
    const uint64_t fileSize = getLe(p + 4, 8);
    // blockSizeFor never returns 0, so this test must come before blockCount divides by the size
    // that was read.
    if (blockSize != blockSizeFor(fileSize) || bytes.size() > kMaxBlockIndexBytes) return false;
    const uint64_t count = blockCount(fileSize, static_cast<uint32_t>(blockSize));
    // Dividing the bytes present, rather than multiplying count, cannot overflow, and a match
    // bounds the resize below by the input's own length.
    if ((bytes.size() - kBlockIndexHeaderBytes) % kBlockRecordBytes != 0 ||
        (bytes.size() - kBlockIndexHeaderBytes) / kBlockRecordBytes != count) {
        return false;
    }
    out.blockSize = static_cast<uint32_t>(blockSize);
    out.fileSize = fileSize;
    std::memcpy(out.sha256.data(), p + 12, out.sha256.size());
    out.blocks.resize(static_cast<size_t>(count));
    p = bytes.data() + kBlockIndexHeaderBytes;
    for (BlockSums& block : out.blocks) {
        block.weak = static_cast<uint32_t>(getLe(p, 4));
        std::memcpy(block.strong.data(), p + 4, block.strong.size());
        p += kBlockRecordBytes;
    }
    return true;
}

}  // namespace ondrel
