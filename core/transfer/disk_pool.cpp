// Disk work beside the network loop; see disk_pool.h.
#include "core/transfer/disk_pool.h"

#include <system_error>
#include <utility>

namespace ondrel {

DiskPool::~DiskPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    // A worker returns only once the queue is empty, so these joins wait until the queued jobs
    // have run.
    for (std::thread& thread : threads_) thread.join();
}

void DiskPool::post(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ == 0 && threads_.size() < most_) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // No thread to be had: the job runs on the caller's thread.
            std::function<void()> now = std::move(jobs_.back());
            // The lock has been held since the push, so the last entry is still this job.
            jobs_.pop_back();
            lock.unlock();
            now();
            return;
        }
    }
    // Workers and drain() wait on the same condition variable: waking just one could pick a
    // drain() and leave the job waiting.
    changed_.notify_all();
}

void DiskPool::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A running job has already left the queue, so an empty queue alone would end the wait too
    // early.
    changed_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
}

void DiskPool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        changed_.wait(lock, [this] { return !jobs_.empty() || closing_; });
        --idle_;
        if (jobs_.empty()) return;  // closing and nothing left
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        lock.unlock();
        job();
        lock.lock();
        --busy_;
        changed_.notify_all();
    }
}

}  // namespace ondrel
