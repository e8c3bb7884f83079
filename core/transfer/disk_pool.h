#pragma once
// A few threads for the slow disk work of a run: hashing a resumed partial
// file, copying blocks of an older copy, the flush before a cache save. The
// network loop hands such work over and goes on with the other transfers,
// so that a 1 GiB resume does not hold them up.
//
// Threads start with the first job: a run without disk work makes none.
//
// Thread-safety: post() and drain() from any thread; the jobs run on the
// pool's threads, at most `threads` at once, in the order posted.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ondrel {

// Threads of a run's pool: hashing is the slow part of disk work, and the
// machine may have two cores only.
constexpr size_t kDiskThreads = 2;

class DiskPool {
public:
    explicit DiskPool(size_t threads) : most_(threads == 0 ? 1 : threads) {}
    ~DiskPool();  // runs what is queued, then joins
    DiskPool(const DiskPool&) = delete;
    DiskPool& operator=(const DiskPool&) = delete;

    // Runs `job` on a pool thread. A job that cannot start a thread (out of
    // resources) runs here and now instead.
    void post(std::function<void()> job);
    // Returns once every job posted so far has run.
    void drain();

private:
    void work();

    const size_t most_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;  // mutex_
    size_t busy_ = 0;                         // mutex_: jobs running
    size_t idle_ = 0;                         // mutex_: threads waiting for a job
    bool closing_ = false;                    // mutex_
    std::vector<std::thread> threads_;        // mutex_
};

}  // namespace ondrel
