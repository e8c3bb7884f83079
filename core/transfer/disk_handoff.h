#pragma once
// The disk work of a transfer set's records (core/transfer/transfer_record.h's
// prepare stage) on disk threads, and where each record goes next once its
// work ended, handed back to the set's loop, which is woken for it.
//
// Thread-safety: post() and takeDone() on the loop thread; the jobs run on
// the pool's threads and touch only their record until handed back.
#include <curl/curl.h>

#include <mutex>
#include <utility>
#include <vector>

#include "core/progress_sink.h"
#include "core/transfer/disk_pool.h"
#include "core/transfer/transfer_record.h"
#include "platform/stop_token.h"

namespace ondrel {

class DiskHandoff {
public:
    // The run's pool `shared`, or one of its own when null; `wake` is woken
    // whenever a job ended.
    DiskHandoff(DiskPool* shared, CURLM* wake) : disk_(shared != nullptr ? *shared : own_), wake_(wake) {}
    DiskHandoff(const DiskHandoff&) = delete;
    DiskHandoff& operator=(const DiskHandoff&) = delete;

    // Runs `rec`'s disk work on a disk thread.
    void post(TransferRecord& rec, ProgressSink& progress, StopToken stop);
    // The records whose disk work ended since the last call, with their next step.
    std::vector<std::pair<TransferRecord*, Step>> takeDone();
    // Returns once every job posted so far has run.
    void drain() { disk_.drain(); }

private:
    DiskPool own_{kDiskThreads};
    DiskPool& disk_;
    CURLM* const wake_;
    std::mutex mutex_;
    std::vector<std::pair<TransferRecord*, Step>> done_;  // mutex_
};

}  // namespace ondrel
