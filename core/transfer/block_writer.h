#pragma once
// The writing end of a download: bytes into the open partial file through a
// buffer of blocks, and into the file's digest as they reach it.
//
// The digest is taken as the bytes are written, so a finished transfer needs
// no second pass over the file. Large files are written and hashed on a
// thread of their own while the receiving thread goes on: the transfer then
// takes about as long as the slower of the two, not their sum. At most four
// such threads run in the process; further large files are written on the
// receiving thread.
//
// Thread-safety: one thread feeds a writer (the receiving one, or a disk
// job); the writer's own thread only writes and hashes the blocks handed to it.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/unique_fd.h"
#include "storage/sha256.h"

namespace ondrel {

// Below this many expected bytes a second thread costs more than it saves.
constexpr uint64_t kThreadedFrom = 8ull << 20;

class BlockWriter {
public:
    // `hash` must already cover the `hashed` bytes the file holds.
    BlockWriter(Sha256& hash, uint64_t& hashed) : hash_(hash), hashed_(hashed) {}
    ~BlockWriter();  // closes the file if close() was not called
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Opens the file close-on-exec, appending or truncating; `expected` bytes
    // pick the block size and whether a writer thread is worth starting. A
    // link, FIFO or device standing at `path` is replaced, never followed.
    bool open(const std::filesystem::path& path, bool append, uint64_t expected);
    bool isOpen() const { return fd_.valid(); }
    // Takes `size` bytes into the blocks, handing over full ones; after a
    // failed write nothing more is taken.
    void append(const char* data, size_t size);
    // A write failed: the file and the digest may disagree from there on.
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    // Writes what is buffered, stops the writer thread and closes the file.
    // False when any write or the close failed.
    bool close();

private:
    struct Block {
        std::unique_ptr<char[]> data;
        size_t fill = 0;
    };

    void writeBlock(Block& block);  // write + hash; sets failed_ on a short write
    void submit();                  // hands the current block over (or writes it inline)
    void writerLoop();

    Sha256& hash_;
    uint64_t& hashed_;
    UniqueFd fd_;
    std::atomic<bool> failed_{false};

    static constexpr size_t kBlocks = 8;
    Block blocks_[kBlocks];
    size_t blockSize_ = 0;
    size_t current_ = 0;  // block being filled

    // Writer thread (large files only): blocks travel in a ring, filled ones
    // from the feeding thread to the writer, written ones back.
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t queued_[kBlocks] = {};
    size_t queueHead_ = 0;
    size_t queueCount_ = 0;
    bool isFree_[kBlocks] = {};
    bool closing_ = false;
};

}  // namespace ondrel
