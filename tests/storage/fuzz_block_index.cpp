// libFuzzer entry: any byte string through the block index reader. What it
// accepts is an index of the layout (the block size its file size calls
// for, one record per block, at most kMostBlocks) and is written back byte
// for byte the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/block_index.h"

using namespace ondrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    BlockIndex index;
    if (!parseBlockIndex(bytes, index)) return 0;
    if (index.blockSize != blockSizeFor(index.fileSize) || index.blocks.size() > kMostBlocks) std::abort();
    const uint64_t blocks = index.fileSize / index.blockSize + (index.fileSize % index.blockSize != 0 ? 1 : 0);
    if (blocks != index.blocks.size() || bytes.size() > kMaxBlockIndexBytes) std::abort();
    if (serializeBlockIndex(index) != bytes) std::abort();
    return 0;
}
