#pragma once
// The block indexes a generation serves beside its files: one per file of
// kBlockIndexFrom bytes and more, named by the file's SHA-256 in hexadecimal
// and the layout (<generation>/blocks/<sha256>.blk3, served as
// /api/blocks/<sha256>.blk3). A name that says what the index describes lets
// an unchanged file's index be linked from one generation to the next like
// the file itself, and lets caches keep it for as long as they like: a new
// layout comes under new names (indexes of the layout before, named by the
// digest alone, are left behind and built anew).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/block_index.h"
#include "storage/sha256.h"

namespace ondrel {

// Whether a file of `size` bytes gets a block index: from kBlockIndexFrom up
// to the largest file an index can describe.
bool getsBlockIndex(uint64_t size);

// The name of the index of the file whose digest is `sha256` (hexadecimal).
std::string blockIndexName(std::string_view sha256);

// The digest of one file and, when it gets one, its block index, taken from
// the same bytes in one read.
class FileDigest {
public:
    explicit FileDigest(uint64_t expectedSize);
    void update(const char* data, size_t length);
    // The digest (64 lowercase hexadecimal characters) and the serialized
    // index (empty when the file gets none); false when the bytes fed were
    // not `expectedSize`.
    bool finish(std::string& sha256, std::string& index);

private:
    uint64_t expected_;
    uint64_t fed_ = 0;
    Sha256 hash_;                               // for files without an index
    std::optional<BlockIndexBuilder> builder_;  // hashes the whole file too
};

// Reads `path` into `bytes` when it is a regular file (not a link) holding a
// well-formed block index of the file of `size` bytes whose digest is
// `sha256` (hexadecimal).
bool readBlockIndexOf(const std::filesystem::path& path, uint64_t size, std::string_view sha256, std::string& bytes);

}  // namespace ondrel
