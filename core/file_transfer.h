#pragma once
// One manifest file into the game folder through a resumable partial file,
// with retries, back-off and a digest check.
//
// A transfer is a record (TransferRecord) moved through short stages:
//   plan     resume or restart, from the partial file on disk;
//   begin    the partial file opened and one HTTP request added to the run's
//            multi handle (handles owned by the record); with a delta, the
//            blocks of the older copy that come next are copied first and
//            the request asks for the range after them;
//   end      the request's answer classified: finish, retry after a wait,
//            or give up;
//   finish   digest check and the move into place.
// Everything a transfer knows lives in its record, so that several records
// share one multi handle (core/transfer_set.h drives them).
//
// Thread-safety: a record and its stages belong to the run's worker thread.
#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/delta_prepare.h"
#include "core/download_sink.h"
#include "core/failure.h"
#include "core/launcher_hooks.h"
#include "core/progress_sink.h"
#include "core/rate_budget.h"
#include "net/curl_handles.h"
#include "net/manifest.h"
#include "net/release_addresses.h"
#include "platform/stop_token.h"
#include "storage/sha256.h"

namespace ondrel {

// Most attempts one transfer makes, and the pause after a failed one.
constexpr int kMaxAttempts = 6;
int64_t backoffMs(int attempt, long status);

// What the transfers of one run share: where progress goes, the stop token,
// the limits and waits, the DNS and TLS session cache (may be null), the
// speed limit's budget (may be null) and the files' deltas (may be null).
struct TransferContext {
    ProgressSink& progress;
    StopToken stop;
    const LauncherHooks& hooks;
    CURLSH* share = nullptr;
    RateBudget* budget = nullptr;
    const FileDeltas* deltas = nullptr;
    // Handles of finished requests, taken again by the next ones (as many
    // as there are transfers in flight at the most).
    std::vector<CurlEasy> spareHandles{};
};

// The state of one file's transfer across its attempts.
struct TransferRecord {
    FileEntry entry;
    std::filesystem::path destination;
    std::filesystem::path source;  // the older copy a delta reads
    std::filesystem::path partial;
    std::string url;
    int attempt = 0;
    uint64_t counted = 0;  // bytes of this file in the progress sink's done
    Sha256 hash;           // digest of the partial file's first `hashed` bytes
    uint64_t hashed = 0;
    bool mismatchSeen = false;
    // The plan that builds the file from its older copy; null once any doubt
    // sent the file back to a whole download. The partial file is always the
    // new file's first `have` bytes, whichever way they came.
    const DeltaPlan* delta = nullptr;
    Failure lastError;  // the last retried failure, shown when attempts run out
    // The current attempt's plan.
    uint64_t have = 0;  // bytes the partial file holds
    bool exists = false;
    bool append = false;
    bool complete = false;  // nothing left to receive
    // The running attempt: the open partial file and the request in `multi`.
    std::unique_ptr<DownloadSink> sink;
    CurlEasy easy;
    CURLM* multi = nullptr;  // set while the request is attached
    // What a retry waits for first, asked by the attempt that failed.
    int64_t waitMs = 0;
    bool rateLimited = false;  // the server answered 429
};

// Where a record goes after a stage.
enum class Step { Attempt, Running, Finish, Retry, Done, Stopped, Failed };

// A record for `entry` from its address in `addresses` into `gameFolder`,
// with its delta from `ctx` when it has one (its folder is made when its
// partial file is).
TransferRecord startTransfer(const ReleaseAddresses& addresses, const std::filesystem::path& gameFolder,
                             const FileEntry& entry, const TransferContext& ctx);
// plan: Attempt, Finish (the partial file is complete) or Stopped.
Step planAttempt(TransferRecord& rec, TransferContext& ctx);
// begin: Running once the request is in `multi`; otherwise what ending the
// attempt at once leads to.
Step beginAttempt(TransferRecord& rec, TransferContext& ctx, CURLM* multi);
// end: the request finished with `code`; Finish, Retry (with rec.waitMs),
// Stopped or Failed (rec.lastError).
Step endAttempt(TransferRecord& rec, TransferContext& ctx, CURLcode code);
// finish: Done, Retry, Stopped or Failed.
Step finishTransfer(TransferRecord& rec, TransferContext& ctx);
// Ends a running attempt without classifying it (a stop, another file's
// failure): the request goes, the partial file keeps what reached it.
void abandonAttempt(TransferRecord& rec);
// Lets a transfer paused by the speed limit go on.
void resumePaused(TransferRecord& rec);

}  // namespace ondrel
