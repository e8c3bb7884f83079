#pragma once
// One manifest file into the game folder through a resumable partial file,
// with retries, back-off and a digest check.
//
// A transfer is a record (TransferRecord) moved through short stages:
//   plan     resume or restart, from the partial file on disk;
//   attempt  one HTTP request on a curl multi handle, handles owned by RAII;
//   classify retry, back off, wait after 429, or give up;
//   finish   digest check and the move into place.
// Everything a transfer knows lives in its record, so that several records
// can later share one multi handle.
#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/failure.h"
#include "core/task_progress.h"
#include "net/manifest.h"
#include "storage/sha256.h"

// Most attempts one transfer makes, and the pause after a failed one.
constexpr int kMaxAttempts = 6;
int64_t backoffMs(int attempt, long status);

// The path percent-encoded byte by byte: ASCII letters, digits and "-._~/"
// stay, every other byte becomes "%" and two upper-case hexadecimal digits.
std::string encodeDownloadPath(const std::string& path);

enum class TransferResult : int32_t { Done = 0, Stopped = 1, Failed = 2 };

struct TransferOutcome {
    TransferResult result = TransferResult::Done;
    Failure failure;  // set when Failed
};

// What the transfers of one run share: where progress goes, the stop token,
// the limits and sleeps, and the run's connection cache (may be null).
struct TransferContext {
    ProgressSink& progress;
    StopToken stop;
    const LauncherHooks& hooks;
    CURLSH* share = nullptr;
};

// The state of one file's transfer across its attempts.
struct TransferRecord {
    FileEntry entry;
    std::filesystem::path destination;
    std::filesystem::path partial;
    std::string url;
    int attempt = 0;
    uint64_t counted = 0;     // bytes of this file in the progress sink's done
    Sha256 hash;              // digest of the partial file's first `hashed` bytes
    uint64_t hashed = 0;
    bool mismatchSeen = false;
    Failure lastError;        // the last retried failure, shown when attempts run out
    // The current attempt's plan.
    uint64_t have = 0;        // bytes the partial file holds
    bool exists = false;
    bool append = false;
    bool complete = false;    // nothing left to receive
};

// Brings `entry` from `serverUrl` into `gameFolder`.
TransferOutcome transferFile(const std::string& serverUrl, const std::filesystem::path& gameFolder,
                             const FileEntry& entry, TransferContext& context);

// libcurl progress callback; `stop` is a std::atomic<bool>. Aborts the
// transfer exactly when it is set.
int downloadProgress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
