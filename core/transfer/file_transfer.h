#pragma once
// One manifest file into the game folder through a resumable partial file,
// with retries, back-off and a digest check; or one block index into memory.
//
// A transfer is a record (TransferRecord) that holds everything about it,
// with an explicit stage:
//   Plan     to be planned: resume or restart, from the partial file on disk
//   Disk     a disk job works on it beside the network loop: the partial
//            file's prefix hashed (with a delta, checked block by block
//            against the index first), the older copy's next blocks copied
//            into it
//   Request  its HTTP request is in the run's multi handle
//   Wait     it waits for its next attempt (a back-off, a 429)
//   Done, Stopped, Failed: it ended
// Only the transfer set changes a record's stage (core/transfer/transfer_set.cpp).
// The stage functions below do one stage's work and return a Step, what the
// record needs next:
//   plan     Begin, Prepare (disk work first), Finish (the partial file is
//            complete) or Stopped;
//   prepare  the disk work (on a disk thread): Begin, Finish, Retry, Failed
//            or Stopped;
//   begin    the partial file opened and the request added: Running, or
//            what ending the attempt at once leads to;
//   end      the request's answer classified: Finish, Retry (with the wait
//            it asks for on the record), Stopped or Failed;
//   finish   digest check and the move into place: Done, Retry, Stopped or
//            Failed.
//
// Thread-safety: a record belongs to the run's loop thread, except while it
// is in the Disk stage: then only its disk job touches it.
#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/failure.h"
#include "core/launcher_hooks.h"
#include "core/progress_sink.h"
#include "core/transfer/disk_pool.h"
#include "core/transfer/download_sink.h"
#include "core/transfer/rate_budget.h"
#include "core/transfer/transfer_plan.h"
#include "net/curl_handles.h"
#include "net/http.h"
#include "net/manifest.h"
#include "net/release_addresses.h"
#include "platform/stop_token.h"
#include "storage/sha256.h"

namespace ondrel {

// Most attempts in a row that receive nothing, and the pause after a failed one.
constexpr int kMaxAttempts = 6;
int64_t backoffMs(int attempt, long status);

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

enum class TransferKind : int32_t {
    File,        // a file of the manifest into the game folder
    BlockIndex,  // a file's block index into memory (`body`), one attempt
};

enum class Stage : int32_t { Plan, Disk, Request, Wait, Done, Stopped, Failed };
constexpr size_t kStageCount = 7;

enum class Step { Plan, Prepare, Begin, Running, Finish, Retry, Done, Stopped, Failed };

// Everything one transfer knows, across its attempts.
struct TransferRecord {
    TransferKind kind = TransferKind::File;
    FileEntry entry;
    std::string url;  // what every attempt asks for; set by startTransfer alone
    std::filesystem::path destination;
    std::filesystem::path source;  // the older copy a delta reads
    std::filesystem::path partial;
    Stage stage = Stage::Plan;  // changed by the transfer set alone

    // Attempts and waits.
    int attempt = 0;           // attempts in a row that brought the file no further
    uint64_t furthest = 0;     // the most the partial file ever held in this run
    int64_t waitMs = 0;        // what the failed attempt asks to wait
    bool rateLimited = false;  // it was answered 429: no new request starts meanwhile
    int64_t retryAt = 0;       // monotonic time the next attempt may start (Wait)
    Failure lastError;         // the last retried failure, shown when attempts run out
    bool mismatchSeen = false;

    // The partial file: always the new file's first `have` bytes, however
    // they came, and their digest.
    uint64_t counted = 0;  // bytes of this file in the progress sink's done
    Sha256 hash;           // digest of the partial file's first `hashed` bytes
    uint64_t hashed = 0;
    uint64_t have = 0;
    bool exists = false;
    bool append = false;
    bool complete = false;  // nothing left to receive
    // The plan that builds the file from its older copy; null once any doubt
    // sent the file back to a whole download.
    const FileDelta* delta = nullptr;

    // The running attempt: the open partial file and the request in `multi`.
    std::unique_ptr<DownloadSink> sink;
    CurlEasy easy;
    CURLM* multi = nullptr;  // set while the request is attached
    RateShare share;         // this transfer's account with the speed limit
    CappedBody body;         // a block index's bytes
    long status = 0;         // a block index's answer
};

// A record for `entry` into `gameFolder`, with its delta from `ctx` when it
// has one (its folder is made when its partial file is). Its URL, the one
// place it is set: the entry's bytes, or for a block index record the
// entry's index, at their address in `addresses` (by path, or by content for
// a signed release that says so).
std::unique_ptr<TransferRecord> startTransfer(TransferKind kind, const ReleaseAddresses& addresses,
                                              const std::filesystem::path& gameFolder, const FileEntry& entry,
                                              TransferContext& ctx);
Step planAttempt(TransferRecord& rec, TransferContext& ctx);
// Runs on a disk thread: touches the record and its files, and of the
// progress sink only its atomic offer.
Step prepareOnDisk(TransferRecord& rec, ProgressSink& progress, StopToken stop);
// Back on the loop after prepareOnDisk: the progress sink learns what the
// partial file now holds.
void settleAfterDisk(TransferRecord& rec, ProgressSink& progress);
Step beginAttempt(TransferRecord& rec, TransferContext& ctx, CURLM* multi);
Step endAttempt(TransferRecord& rec, TransferContext& ctx, CURLcode code);
Step finishTransfer(TransferRecord& rec, TransferContext& ctx);
// Ends a running attempt without classifying it (a stop, another file's
// failure): the request goes, the partial file keeps what reached it.
void abandonAttempt(TransferRecord& rec);
// Lets a transfer paused by the speed limit go on.
void resumePaused(TransferRecord& rec);

}  // namespace ondrel
