#pragma once
// The receiving end of a file transfer: libcurl's bytes into the partial file
// and its digest.
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/progress_sink.h"
#include "core/transfer/rate_budget.h"
#include "platform/unique_fd.h"
#include "storage/sha256.h"

namespace ondrel {

// Below this many expected bytes a second thread costs more than it saves.
constexpr uint64_t kThreadedFrom = 8ull << 20;

// Where received bytes go: the open partial file behind a buffer, the digest
// of everything written to it so far, the progress sink (bytes done and the
// speed) and the transfer's counted bytes.
//
// The digest is taken as the bytes are written, so a finished transfer needs
// no second pass over the file. Large transfers write and hash on a second
// thread while the first keeps receiving: the transfer then takes about as
// long as the slower of the two, not their sum. At most four such threads
// run in the process; further large transfers write as they receive.
//
// Thread-safety: one thread uses a sink (the receiving one, or a disk job).
class DownloadSink {
public:
    // `hash` must already cover the `hashed` bytes the partial file holds.
    DownloadSink(ProgressSink& progress, uint64_t& counted, Sha256& hash, uint64_t& hashed);
    ~DownloadSink();  // closes the file if close() was not called
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    // Opens the partial file close-on-exec, appending or truncating. `expected`
    // is how many bytes should arrive; it picks the buffer size and whether a
    // writer thread is worth starting, and no more bytes are ever taken. A
    // link, FIFO or device standing at `path` is replaced, never followed.
    bool open(const std::filesystem::path& path, bool append, uint64_t expected);
    // Takes received bytes; returns how many it took (none after a failed
    // disk write or when they would pass the expected count), or
    // CURL_WRITEFUNC_PAUSE when the speed limit's budget is spent: libcurl
    // then offers the same bytes again once resumed. Allocates nothing.
    size_t put(const char* data, size_t size);
    // From now on bytes are taken only as the budget of `share` allows
    // (none when null or in no budget).
    void limitBy(RateShare* share) { share_ = share != nullptr && share->budget() != nullptr ? share : nullptr; }
    // True once after put() paused the transfer for the budget.
    bool takePause() { return std::exchange(paused_, false); }
    // True once more bytes arrived than expected: the answer is not the file.
    bool overran() const { return overran_; }
    // Bytes taken from the network since open().
    uint64_t received() const { return received_; }
    // From now on bytes are taken only while `handle`'s answer is 200 or 206
    // (only 206 when `rangeOnly`: a range request answered whole is refused).
    void takeOnlyFileAnswersOf(CURL* handle, bool rangeOnly) {
        handle_ = handle;
        rangeOnly_ = rangeOnly;
    }
    // Takes bytes that did not arrive over the network (copied from an older
    // copy of the file): written and hashed like received ones, but not
    // counted as received and outside the speed budget. False when they would
    // pass the expected count or a write failed.
    bool copy(const char* data, size_t size);
    // Writes what is buffered, stops the writer thread and closes the file.
    // False when any write or the close failed: the file and the digest may
    // then disagree.
    bool close();

private:
    struct Block {
        std::unique_ptr<char[]> data;
        size_t fill = 0;
    };

    void append(const char* data, size_t size);  // into the blocks, submitting full ones
    void writeBlock(Block& block);               // write + hash; sets failed_ on a short write
    void submit();                               // hands the current block over (or writes it inline)
    void writerLoop();

    ProgressSink& progress_;
    uint64_t& counted_;
    Sha256& hash_;
    uint64_t& hashed_;
    UniqueFd fd_;
    std::atomic<bool> failed_{false};
    uint64_t room_ = 0;  // bytes that may still be taken
    bool overran_ = false;
    CURL* handle_ = nullptr;
    bool rangeOnly_ = false;
    RateShare* share_ = nullptr;
    bool paused_ = false;
    uint64_t received_ = 0;

    static constexpr size_t kBlocks = 8;
    Block blocks_[kBlocks];
    size_t blockSize_ = 0;
    size_t current_ = 0;  // block being filled

    // Writer thread (large transfers only): blocks travel in a ring, filled
    // ones from the receiving thread to the writer, written ones back.
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t queued_[kBlocks] = {};
    size_t queueHead_ = 0;
    size_t queueCount_ = 0;
    bool isFree_[kBlocks] = {};
    bool closing_ = false;
};

// Statuses whose body is the file (or its rest).
bool isFileAnswer(long status);

// libcurl write callback; `sink` is a DownloadSink.
size_t downloadWrite(char* data, size_t size, size_t count, void* sink);

}  // namespace ondrel
