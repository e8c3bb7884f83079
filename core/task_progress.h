#pragma once
// What every task shares with the controller: a stop token to look at, a
// progress sink to report to, and the seams tests shorten (limits, sleeps,
// the free-space query). A task reports through the sink and never knows who
// reads it; the controller's snapshot reads the sink's counters.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "net/http.h"

namespace ondrel {

// Byte counts add without wrapping: a huge size keeps a sum huge.
inline uint64_t addSaturating(uint64_t sum, uint64_t size) {
    return sum + size < sum ? UINT64_MAX : sum + size;
}

// Monotonic clock in nanoseconds.
int64_t monotonicNanos();

// A read-only view of a stop flag set by the controller (a pause, a new
// command, shutdown). Safe from any thread.
class StopToken {
public:
    explicit StopToken(const std::atomic<bool>& flag) : flag_(&flag) {}
    bool stopped() const { return flag_->load(); }
    const std::atomic<bool>& flag() const { return *flag_; }

private:
    const std::atomic<bool>* flag_;
};

// The file system's free-space query.
std::optional<uint64_t> freeSpaceAt(const std::filesystem::path& path);

// The product's wait: a wait of `ms` takes `ms`.
inline std::chrono::milliseconds fullWait(std::chrono::milliseconds ms) {
    return ms;
}

// Seams for tests. The product keeps the defaults: real limits, real waits,
// the file system's free-space query.
struct LauncherHooks {
    NetLimits limits;
    // How long a wait the product asks for (a back-off, the pause after a
    // 429) really lasts. Tests note the asked time and return a shorter one.
    std::function<std::chrono::milliseconds(std::chrono::milliseconds)> waitTime = fullWait;
    // Space available to an unprivileged user at a path; nullopt when unknown.
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> availableSpace = freeSpaceAt;
};

// A speed limit in bytes per second (0: none), set by the controller at any
// moment and read by a running download. Safe from any thread.
class RateLimit {
public:
    void set(uint64_t bytesPerSecond) { bytesPerSecond_.store(bytesPerSecond); }
    uint64_t get() const { return bytesPerSecond_.load(); }

private:
    std::atomic<uint64_t> bytesPerSecond_{0};
};

// The download speed from samples of bytes done: the first sample taken as it
// is, later ones smoothed, none closer than 0.4 s to the last, and a drop in
// bytes done (a partial file thrown away) restarts the sampling.
class SpeedMeter {
public:
    void restart(uint64_t done, int64_t nowNs);
    // Bytes that did not arrive over the network (found on disk).
    void exclude(uint64_t bytes) { lastBytes_ += bytes; }
    // Returns the speed in bytes per second after looking at `done` at `nowNs`.
    double sample(uint64_t done, int64_t nowNs);
    uint64_t lastBytes() const { return lastBytes_; }

private:
    double speed_ = 0.0;
    int64_t lastTime_ = 0;
    uint64_t lastBytes_ = 0;
};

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

    // A download run starts with `present` bytes already in place; the speed restarts.
    void startDownload(uint64_t present);
    // Bytes that arrived over the network: they count towards the speed.
    void received(uint64_t bytes);
    // Bytes found on disk (positive) or thrown away (negative): done changes,
    // the speed does not.
    void adjustPresent(int64_t bytes);
    void stopSpeed();

private:
    void stepped();

    const ChangeNotice onStep_;
    std::atomic<int64_t> lastStepNotice_{0};
    std::atomic<uint64_t> bytesDone_{0};
    std::atomic<uint64_t> bytesHashed_{0};
    std::atomic<uint64_t> bytesToHash_{0};
    std::atomic<double> speed_{0.0};
    SpeedMeter meter_;  // receiving thread only
    mutable std::mutex fileMutex_;
    std::string currentFile_;  // fileMutex_
};

}  // namespace ondrel
