#pragma once
// What a running task tells the controller: its counters and current file,
// and the change notice that wakes the window. A task reports here and never
// knows who reads it; the controller's snapshot reads the counters.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "core/speed_meter.h"

namespace ondrel {

// Tells a window that something it shows changed, so that it draws again.
// Called from any thread, outside every lock of the core: it must be
// thread-safe and quick. Empty: nobody to tell.
using ChangeNotice = std::function<void()>;

// The counters of a running task. Every method is safe from any thread; the
// speed sampler is fed by one receiving thread at a time.
class ProgressSink {
public:
    // `onStep` hears of the task's steps (a new current file, bytes arrived
    // or found): at most about ten times a second, as more would show
    // nothing new to the eye.
    explicit ProgressSink(ChangeNotice onStep = {}) : onStep_(std::move(onStep)) {}

    struct Counters {
        uint64_t bytesDone = 0;
        uint64_t bytesToFetch = 0;  // what the download offers: done plus what is still to come
        uint64_t bytesHashed = 0;
        uint64_t bytesToHash = 0;
        double speed = 0.0;
    };

    Counters read() const;
    uint64_t bytesDone() const { return bytesDone_.load(); }
    std::string currentFile() const;

    void setCurrentFile(std::string path);
    // Verification: how many bytes will be hashed; the hashed counter restarts.
    void planHashing(uint64_t bytes);
    // More bytes to read than planned (a later step of the same check); the
    // hashed counter goes on.
    void planMoreHashing(uint64_t bytes);
    // Where sha256File adds the bytes it has read.
    std::atomic<uint64_t>* hashedCounter() { return &bytesHashed_; }

    // A download of `toFetch` bytes starts with `present` of them already in
    // place; the speed restarts.
    void startDownload(uint64_t present, uint64_t toFetch = 0);
    // The download fetches `bytes` more than it offered (a delta that fell
    // back to the whole file), so that done never passes the offer.
    void growOffer(uint64_t bytes);
    // Bytes that arrived over the network: they count towards the speed.
    void received(uint64_t bytes);
    // Every byte received() was given since this sink was made.
    uint64_t receivedTotal() const { return bytesReceived_.load(); }
    // Bytes found on disk (positive) or thrown away (negative): done changes,
    // the speed does not.
    void adjustPresent(int64_t bytes);
    void stopSpeed();

private:
    void stepped();

    const ChangeNotice onStep_;
    std::atomic<int64_t> lastStepNotice_{0};
    std::atomic<uint64_t> bytesDone_{0};
    std::atomic<uint64_t> bytesToFetch_{0};
    std::atomic<uint64_t> bytesReceived_{0};
    std::atomic<uint64_t> bytesHashed_{0};
    std::atomic<uint64_t> bytesToHash_{0};
    std::atomic<double> speed_{0.0};
    SpeedMeter meter_;  // receiving thread only
    mutable std::mutex fileMutex_;
    std::string currentFile_;  // fileMutex_
};

}  // namespace ondrel
