#include "core/transfer/download_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"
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

DownloadSink::DownloadSink(ProgressSink& progress, uint64_t& counted, Sha256& hash, uint64_t& hashed)
    : progress_(progress), counted_(counted), hash_(hash), hashed_(hashed) {}

DownloadSink::~DownloadSink() {
    if (fd_.valid()) close();
}

bool DownloadSink::open(const std::filesystem::path& path, bool append, uint64_t expected) {
    fd_ = openRegularForWriting(path, append);
    if (!fd_.valid()) return false;
    room_ = expected;
    overran_ = false;
    received_ = 0;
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

size_t DownloadSink::put(const char* data, size_t size) {
    if (failed_.load(std::memory_order_relaxed)) return 0;
    long status = 0;
    // A redirect's or any other answer's body is never written as the file.
    if (handle_ != nullptr && (curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
                               !isFileAnswer(status) || (rangeOnly_ && status != 206))) {
        return 0;
    }
    // Not one byte past the listed size reaches the disk.
    if (size > room_) {
        overran_ = true;
        return 0;
    }
    if (share_ != nullptr && !share_->budget()->take(*share_, size)) {
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    append(data, size);
    // Fewer bytes than given: libcurl ends the transfer with its write error.
    if (failed_.load(std::memory_order_relaxed)) return 0;
    counted_ += size;
    received_ += size;
    progress_.received(size);
    return size;
}

bool DownloadSink::copy(const char* data, size_t size) {
    if (failed_.load(std::memory_order_relaxed) || size > room_) return false;
    append(data, size);
    return !failed_.load(std::memory_order_relaxed);
}

void DownloadSink::append(const char* data, size_t size) {
    room_ -= size;
    size_t taken = 0;
    while (taken < size && !failed_.load(std::memory_order_relaxed)) {
        Block& block = blocks_[current_];
        const size_t n = std::min(size - taken, blockSize_ - block.fill);
        std::memcpy(block.data.get() + block.fill, data + taken, n);
        block.fill += n;
        taken += n;
        if (block.fill == blockSize_) submit();
    }
}

bool DownloadSink::close() {
    if (share_ != nullptr) share_->requestEnded();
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
    if (!fd_.reset()) failed_ = true;
    return !failed_.load();
}

void DownloadSink::writeBlock(Block& block) {
    size_t written = 0;
    if (!failed_.load(std::memory_order_relaxed) &&
        !writeAll(fd_.get(), std::string_view(block.data.get(), block.fill), &written)) {
        failed_ = true;
    }
    // Only what reached the file enters the digest.
    hash_.update(block.data.get(), written);
    hashed_ += written;
    block.fill = 0;
}

void DownloadSink::submit() {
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

void DownloadSink::writerLoop() {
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

bool isFileAnswer(long status) {
    return status == 200 || status == 206;
}

size_t downloadWrite(char* data, size_t size, size_t count, void* sink) {
    return static_cast<DownloadSink*>(sink)->put(data, size * count);
}

}  // namespace ondrel
