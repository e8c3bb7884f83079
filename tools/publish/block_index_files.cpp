/*
 * Computes a file's SHA-256 and, for sizes within the indexed range, its block index from the same
 * pass over the bytes, and reads stored indexes back. The expected size chooses between a plain
 * hash and the index builder at construction, and every update then goes to that one. After the
 * last update, finish is called once and tells whether the bytes fed matched that size.
 */
#include "tools/publish/block_index_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/unique_fd.h"

namespace ondrel {

bool getsBlockIndex(uint64_t size) {
    return size >= kBlockIndexFrom && size <= kMostBlocks * uint64_t{kMaxBlockSize};
}

std::string blockIndexName(std::string_view sha256) {
    return std::string(sha256) + ".blk3";
}

FileDigest::FileDigest(uint64_t expectedSize) : expected_(expectedSize) {
    if (getsBlockIndex(expectedSize)) builder_.emplace(expectedSize);
}

void FileDigest::update(const char* data, size_t length) {
    fed_ += length;
    if (builder_) {
        builder_->update(reinterpret_cast<const uint8_t*>(data), length);
    } else {
        hash_.update(data, length);
    }
}

bool FileDigest::finish(std::string& sha256, std::string& index) {
    index.clear();
    if (!builder_) {
        sha256 = hash_.finishHex();
        return fed_ == expected_;
    }
    BlockIndex built;
    if (!builder_->finish(built)) return false;
    sha256 = toHex(built.sha256.data(), built.sha256.size());
    index = serializeBlockIndex(built);
    return true;
}

bool readBlockIndexOf(const std::filesystem::path& path, uint64_t size, std::string_view sha256, std::string& bytes) {
    // O_NOFOLLOW refuses a link and O_NONBLOCK keeps a FIFO from stalling the open. The type and
    // size are then checked on the open descriptor, so they describe the file that is read.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kMaxBlockIndexBytes)
        return false;
    bytes.clear();
    BlockIndex index;
    // On false, `bytes` may already hold the rejected contents, so callers must go by the result.
    return readAll(file.get(), bytes) && parseBlockIndex(bytes, index) && index.fileSize == size &&
           toHex(index.sha256.data(), index.sha256.size()) == sha256;
}

}  // namespace ondrel
