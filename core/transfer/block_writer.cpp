// Blocks into the partial file and its digest; see block_writer.h.
#include "core/transfer/block_writer.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "storage/regular_file.h"

namespace ondrel {

namespace {

// The buffer in front of the partial file: what a crash can lose, and the
// size of each write.
constexpr size_t kBlockSize = 256 << 10;
constexpr size_t kSmallestBlock = 4096;
// Writer threads of the whole process at once: with 64 large transfers in
// flight, each with its own thread and 2 MiB of blocks, memory would grow
// with the window; past these the transfers write on the receiving thread.
constexpr int kMostWriters = 4;
std::atomic<int> writersRunning{0};

// Takes a writer's place; false when all are taken.
bool takeWriterPlace() {
    int running = writersRunning.load();
    while (running < kMostWriters) {
        if (writersRunning.compare_exchange_weak(running, running + 1)) return true;
    }
    return false;
}

}  // namespace

BlockWriter::~BlockWriter() {
    if (fd_.valid()) close();
}

bool BlockWriter::open(const std::filesystem::path& path, bool append, uint64_t expected) {
    fd_ = openRegularForWriting(path, append);
    if (!fd_.valid()) return false;
    const bool threaded = expected >= kThreadedFrom && takeWriterPlace();
    blockSize_ =
        threaded ? kBlockSize : static_cast<size_t>(std::clamp<uint64_t>(expected, kSmallestBlock, kBlockSize));
    const size_t count = threaded ? kBlocks : 1;
    for (size_t i = 0; i < count; ++i) {
        blocks_[i].data.reset(new char[blockSize_]);
        blocks_[i].fill = 0;
        isFree_[i] = i != 0;  // block 0 is the one being filled
    }
    current_ = 0;
    if (threaded) writer_ = std::thread([this] { writerLoop(); });
    return true;
}

void BlockWriter::append(const char* data, size_t size) {
    size_t taken = 0;
    while (taken < size && !failed()) {
        Block& block = blocks_[current_];
        const size_t n = std::min(size - taken, blockSize_ - block.fill);
        std::memcpy(block.data.get() + block.fill, data + taken, n);
        block.fill += n;
        taken += n;
        if (block.fill == blockSize_) submit();
    }
}

bool BlockWriter::close() {
    if (!fd_.valid()) return false;
    if (blocks_[current_].fill > 0) submit();
    if (writer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        writer_.join();
        --writersRunning;
    }
    // Start writing the file back now, without waiting: the run's one
    // flush at its end then finds most of the bytes already on disk.
    if (!failed_) ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    if (!fd_.reset()) failed_ = true;
    return !failed_.load();
}

void BlockWriter::writeBlock(Block& block) {
    size_t written = 0;
    if (!failed() && !writeAll(fd_.get(), std::string_view(block.data.get(), block.fill), &written)) {
        failed_ = true;
    }
    // Only what reached the file enters the digest.
    hash_.update(block.data.get(), written);
    hashed_ += written;
    block.fill = 0;
}

void BlockWriter::submit() {
    if (!writer_.joinable()) {
        writeBlock(blocks_[current_]);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    queued_[(queueHead_ + queueCount_) % kBlocks] = current_;
    ++queueCount_;
    changed_.notify_all();
    // The writer frees a block even after a failure, so this wait ends.
    for (;;) {
        for (size_t i = 0; i < kBlocks; ++i) {
            if (isFree_[i]) {
                isFree_[i] = false;
                current_ = i;
                blocks_[i].fill = 0;
                return;
            }
        }
        changed_.wait(lock);
    }
}

void BlockWriter::writerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return queueCount_ > 0 || closing_; });
        if (queueCount_ == 0) return;  // closing and drained
        const size_t index = queued_[queueHead_];
        queueHead_ = (queueHead_ + 1) % kBlocks;
        --queueCount_;
        lock.unlock();
        if (failed_.load()) {
            blocks_[index].fill = 0;
        } else {
            writeBlock(blocks_[index]);
        }
        lock.lock();
        isFree_[index] = true;
        changed_.notify_all();
    }
}

}  // namespace ondrel
