// Disk work beside a transfer set's loop; see disk_handoff.h.
#include "core/transfer/disk_handoff.h"

namespace ondrel {

void DiskHandoff::post(TransferRecord& rec, ProgressSink& progress, StopToken stop) {
    TransferRecord* target = &rec;
    // `rec` and `progress` must outlive the job, which keeps only their addresses.
    disk_.post([this, target, &progress, stop] {
        const Step next = target->prepare(progress, stop);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.emplace_back(target, next);
        }
        // Queued first, woken second: the loop then finds the record in takeDone().
        curl_multi_wakeup(wake_);
    });
}

std::vector<std::pair<TransferRecord*, Step>> DiskHandoff::takeDone() {
    std::vector<std::pair<TransferRecord*, Step>> done;
    std::lock_guard<std::mutex> lock(mutex_);
    // The swap empties the list, so each result is handed out once.
    done.swap(done_);
    return done;
}

}  // namespace ondrel
