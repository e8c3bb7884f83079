#include "core/progress_sink.h"

#include "platform/clock.h"

namespace ondrel {

namespace {

// Steps are told at most this often; one left untold shows with the next,
// with the state the run ends in, or with the progress bar's own refresh.
constexpr int64_t kStepNoticeNs = 100000000;

}  // namespace

ProgressSink::Counters ProgressSink::read() const {
    return {.bytesDone = bytesDone_.load(),
            .bytesToFetch = bytesToFetch_.load(),
            .bytesHashed = bytesHashed_.load(),
            .bytesToHash = bytesToHash_.load(),
            .speed = speed_.load()};
}

std::string ProgressSink::currentFile() const {
    std::lock_guard<std::mutex> lock(fileMutex_);
    return currentFile_;
}

void ProgressSink::setCurrentFile(std::string path) {
    {
        std::lock_guard<std::mutex> lock(fileMutex_);
        currentFile_ = std::move(path);
    }
    stepped();
}

void ProgressSink::planHashing(uint64_t bytes) {
    bytesHashed_ = 0;
    bytesToHash_ = bytes;
}

void ProgressSink::planMoreHashing(uint64_t bytes) {
    bytesToHash_ += bytes;
}

void ProgressSink::startDownload(uint64_t present, uint64_t toFetch) {
    bytesDone_ = present;
    bytesToFetch_ = toFetch;
    speed_ = 0.0;
    meter_.restart(present, monotonicNanos());
}

void ProgressSink::growOffer(uint64_t bytes) {
    bytesToFetch_ += bytes;
    stepped();
}

void ProgressSink::received(uint64_t bytes) {
    bytesReceived_ += bytes;
    const uint64_t done = bytesDone_.fetch_add(bytes) + bytes;
    speed_ = meter_.sample(done, monotonicNanos());
    stepped();
}

void ProgressSink::adjustPresent(int64_t bytes) {
    if (bytes >= 0) {
        bytesDone_.fetch_add(static_cast<uint64_t>(bytes));
        meter_.exclude(static_cast<uint64_t>(bytes));
    } else {
        bytesDone_.fetch_sub(static_cast<uint64_t>(-bytes));
    }
    stepped();
}

void ProgressSink::stopSpeed() {
    speed_ = 0.0;
}

void ProgressSink::stepped() {
    if (!onStep_) return;
    const int64_t now = monotonicNanos();
    int64_t last = lastStepNotice_.load();
    // Of two threads stepping at once, the one that moves the time on tells.
    if (now - last < kStepNoticeNs || !lastStepNotice_.compare_exchange_strong(last, now)) return;
    onStep_();
}

}  // namespace ondrel
