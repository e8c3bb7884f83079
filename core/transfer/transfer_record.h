#pragma once
// A transfer as the transfer set (core/transfer/transfer_set.h) knows it: a
// record that holds everything about one fetch, with an explicit stage:
//   Plan     to be planned: resume or restart, from the partial file on disk
//   Disk     a disk job works on it beside the network loop
//   Request  its HTTP request is in the run's multi handle
//   Wait     it waits for its next attempt (a back-off, a 429)
//   Done, Stopped, Failed: it ended
// Only the transfer set changes a record's stage. Each kind of fetch is a
// type of its own behind the stage functions below, which do one stage's
// work and return a Step, what the record needs next: a file of the manifest
// into the game folder (core/transfer/file_transfer.h), a block index into
// memory (core/transfer/index_fetch.h).
//
// Thread-safety: a record belongs to the run's loop thread, except while it
// is in the Disk stage: then only its disk job touches it.
#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/launcher_hooks.h"
#include "core/progress_sink.h"
#include "core/transfer/disk_pool.h"
#include "core/transfer/rate_budget.h"
#include "core/transfer/retry_policy.h"
#include "core/transfer/transfer_plan.h"
#include "net/curl_handles.h"
#include "net/manifest.h"
#include "platform/stop_token.h"

namespace ondrel {

// What the transfers of one run share: where progress goes, the stop token,
// the limits and waits, the DNS and TLS session cache (may be null), the
// speed limit's budget (may be null), the files' deltas (may be null) and
// the threads for disk work (the transfer set's own when null).
struct TransferContext {
    ProgressSink& progress;
    StopToken stop;
    const LauncherHooks& hooks;
    CURLSH* share = nullptr;
    RateBudget* budget = nullptr;
    const FileDeltas* deltas = nullptr;
    DiskPool* disk = nullptr;
    // Handles of finished requests, taken again by the next ones (as many
    // as there are transfers in flight at the most).
    std::vector<CurlEasy> spareHandles{};
};

enum class Stage : int32_t { Plan, Disk, Request, Wait, Done, Stopped, Failed };
constexpr size_t kStageCount = 7;

enum class Step { Plan, Prepare, Begin, Running, Finish, Retry, Done, Stopped, Failed };

class TransferRecord {
public:
    TransferRecord(FileEntry fetched, std::string address) : entry(std::move(fetched)), url(std::move(address)) {}
    virtual ~TransferRecord() = default;
    TransferRecord(const TransferRecord&) = delete;
    TransferRecord& operator=(const TransferRecord&) = delete;

    // Where this attempt starts: Begin, Prepare (disk work first), Finish
    // (nothing left to fetch) or Stopped.
    virtual Step plan(TransferContext& ctx) = 0;
    // The disk work, on a disk thread (touches the record and its files, and
    // of the progress sink only its atomic offer): Begin, Finish, Retry,
    // Failed or Stopped.
    virtual Step prepare(ProgressSink& progress, StopToken stop);
    // Back on the loop after prepare(): the progress sink learns what it did.
    virtual void settleAfterDisk(ProgressSink& progress);
    // The request added to `multi`: Running, or what ending the attempt at once leads to.
    virtual Step begin(TransferContext& ctx, CURLM* multi) = 0;
    // The request's answer classified: Finish, Retry (with the wait it asks
    // for on `retry`), Done, Stopped or Failed.
    virtual Step end(TransferContext& ctx, CURLcode code) = 0;
    // What it fetched checked and put in place: Done, Retry, Plan, Stopped or Failed.
    virtual Step finish(TransferContext& ctx);
    // Ends a running attempt without classifying it (a stop, another fetch's
    // failure): the request goes, what reached the disk stays.
    virtual void abandon();
    // Lets a transfer paused by the speed limit go on.
    virtual void resumePaused() {}
    // Bytes the speed limit let it take so far (the least served go on first).
    virtual uint64_t budgetTaken() const { return 0; }
    // Whether its bytes reach the progress sink as they come; else the set
    // tells the in-flight window of them once the request ended.
    virtual bool countedByProgress() const = 0;
    // Whether the window's file line names it while it runs.
    virtual bool shownAsCurrentFile() const = 0;

    // The request now in the multi handle (null when none).
    CURL* request() const { return easy_.get(); }

    const FileEntry entry;
    // What every attempt asks for: set when the record is made, changed at
    // most once (a file's fallback from its content address to its path).
    std::string url;
    Stage stage = Stage::Plan;  // changed by the transfer set alone
    RetryPolicy retry;
    Failure lastError;  // the last retried failure, shown when attempts run out

protected:
    // A handle with the settings every request of the set shares (empty,
    // with `code` set, when out of memory); it becomes the record's request.
    CURL* makeRequest(TransferContext& ctx, CURLcode& code);
    // Adds the request to `multi`: Running, or the attempt's end.
    Step addRequest(TransferContext& ctx, CURLM* multi, CURLcode code);
    // The answer's status (0 without one), and its Retry-After in seconds
    // from now (an HTTP date turned into seconds; 0 without one).
    long answerStatus() const;
    int64_t retryAfterS() const;
    // The request leaves its multi handle and goes, to `spares` for the next
    // request (when given).
    void closeRequest(std::vector<CurlEasy>* spares);

private:
    CurlEasy easy_;
    CURLM* multi_ = nullptr;  // set while the request is attached
};

}  // namespace ondrel
