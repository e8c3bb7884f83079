#pragma once
// The receiving end of a file transfer: libcurl's bytes into the partial file
// and its digest.
#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "core/progress_sink.h"
#include "core/transfer/block_writer.h"
#include "core/transfer/rate_budget.h"
#include "storage/sha256.h"

namespace ondrel {

// Where received bytes go: through the checks of what may be taken (the
// answer is the file, no byte past the expected count, the speed limit's
// budget) into the partial file and its digest (core/transfer/block_writer.h),
// and into the progress sink (bytes done and the speed) and the transfer's
// counted bytes.
//
// Thread-safety: one thread uses a sink (the receiving one, or a disk job).
class DownloadSink {
public:
    // `hash` must already cover the `hashed` bytes the partial file holds.
    DownloadSink(ProgressSink& progress, uint64_t& counted, Sha256& hash, uint64_t& hashed)
        : progress_(progress), counted_(counted), writer_(hash, hashed) {}
    ~DownloadSink();  // closes the file if close() was not called
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    // Opens the partial file (BlockWriter::open). `expected` is how many
    // bytes should arrive; no more are ever taken.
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
    // Writes what is buffered and closes the file (BlockWriter::close):
    // false when any write or the close failed.
    bool close();

private:
    ProgressSink& progress_;
    uint64_t& counted_;
    BlockWriter writer_;
    uint64_t room_ = 0;  // bytes that may still be taken
    bool overran_ = false;
    CURL* handle_ = nullptr;
    bool rangeOnly_ = false;
    RateShare* share_ = nullptr;
    bool paused_ = false;
};

// Statuses whose body is the file (or its rest).
bool isFileAnswer(long status);

// libcurl write callback; `sink` is a DownloadSink.
size_t downloadWrite(char* data, size_t size, size_t count, void* sink);

}  // namespace ondrel
