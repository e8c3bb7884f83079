#pragma once
// The block index of some bytes, as the publisher builds it from a file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "storage/block_index.h"

namespace ondrel {

inline BlockIndex blockIndexOf(const std::string& bytes) {
    BlockIndexBuilder builder(bytes.size());
    builder.update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    BlockIndex index;
    EXPECT_TRUE(builder.finish(index));
    return index;
}

// Serialized, as served under /api/blocks/.
inline std::string blockIndexBytesOf(const std::string& bytes) {
    return serializeBlockIndex(blockIndexOf(bytes));
}

}  // namespace ondrel
