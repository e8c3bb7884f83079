// The download run; see download_run.h.
#include "core/update/download_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "core/transfer/disk_pool.h"
#include "core/transfer/file_transfer.h"
#include "core/transfer/rate_budget.h"
#include "core/transfer/transfer_set.h"
#include "core/update/obstacles.h"
#include "net/curl_handles.h"
#include "platform/clock.h"
#include "platform/unique_fd.h"
#include "storage/byte_count.h"
#include "storage/digest_cache.h"
#include "storage/install_layout.h"
#include "storage/regular_file.h"

namespace ondrel {

namespace {

constexpr uint64_t kSpaceMargin = 64ull << 20;
// Cache saves after a finished file are at least this far apart (a game of
// many small files would otherwise rewrite the cache once per file).
constexpr int64_t kSaveIntervalNs = 1000000000;

// A listed file already in place: the cache confirms it and the file on disk
// still has the size and modification time the cache recorded.
bool confirmedInPlace(const DigestCache& cache, const std::filesystem::path& folder, const FileEntry& entry) {
    const auto found = cache.entries.find(entry.path);
    if (found == cache.entries.end() || found->second.size != entry.size || found->second.sha256 != entry.sha256) {
        return false;
    }
    const std::filesystem::path path = folder / entry.path;
    uint64_t size = 0;
    if (!regularFileSize(path, size) || size != entry.size) return false;
    return found->second.mtime == mtimeTicks(path);
}

// The digest cache of the run and the promise behind each record: before a
// save, the files finished since the last one are flushed to disk. Saves
// run on a disk thread, so that the flush does not hold up the transfers;
// files finished meanwhile wait for the next save.
class RunCache {
public:
    RunCache(const std::filesystem::path& folder, DiskPool& disk) : folder_(folder), disk_(disk) {
        cache.statePath = folder / kDigestCacheName;
        lastSave_ = monotonicNanos();
    }
    RunCache(const RunCache&) = delete;
    RunCache& operator=(const RunCache&) = delete;

    // On the loop: a finished file, recorded with the next save.
    void record(const FileEntry& entry) {
        const DigestEntry recorded{
            .size = entry.size, .mtime = mtimeTicks(folder_ / entry.path), .sha256 = entry.sha256};
        bool due = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_[entry.path] = recorded;
            due = !saving_ && monotonicNanos() - lastSave_ >= kSaveIntervalNs;
            saving_ = saving_ || due;
        }
        if (due) disk_.post([this] { save(); });
    }

    // After the transfers: the last save, once a save under way has ended.
    void finalSave() {
        disk_.drain();
        save();
    }

    // Read before the run; during it only the saving thread touches it.
    DigestCache cache;

private:
    void save() {
        std::map<std::string, DigestEntry> batch;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch.swap(finished_);
        }
        if (!batch.empty()) {
            // One syncfs covers the data and the renames of every file
            // finished since the last save.
            if (!folderFd_.valid()) folderFd_ = UniqueFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (folderFd_.valid()) ::syncfs(folderFd_.get());
        }
        for (auto& [path, entry] : batch) cache.entries[path] = std::move(entry);
        cache.save();
        std::lock_guard<std::mutex> lock(mutex_);
        saving_ = false;
        lastSave_ = monotonicNanos();
    }

    const std::filesystem::path folder_;
    DiskPool& disk_;
    UniqueFd folderFd_;  // the saving thread's
    std::mutex mutex_;
    std::map<std::string, DigestEntry> finished_;  // mutex_: recorded since the last save began
    bool saving_ = false;                          // mutex_
    int64_t lastSave_ = 0;                         // mutex_
};

// The run's list split by what the cache already confirms in place.
struct RunPlan {
    std::vector<bool> inPlace;  // per list element
    uint64_t needed = 0;        // bytes the files still to come take on disk (saturating)
    uint64_t presentBytes = 0;  // bytes done at the start: files in place, block indexes fetched
    uint64_t offered = 0;       // what the whole list costs to fetch, those bytes included
};

// Files the cache confirms in place are not fetched again: a continued,
// retried or updating run fetches only what is missing or different.
RunPlan planRun(const DownloadRunInput& input, const DigestCache& cache, bool usableFolder) {
    const std::vector<FileEntry>& files = input.manifest.files;
    RunPlan plan;
    plan.inPlace.assign(input.list.size(), false);
    for (size_t k = 0; k < input.list.size(); ++k) {
        if (input.list[k] >= files.size()) continue;
        const FileEntry& entry = files[input.list[k]];
        plan.offered = addSaturating(plan.offered, fetchCost(entry, input.deltas));
        plan.inPlace[k] = usableFolder && confirmedInPlace(cache, input.folder, entry);
        if (plan.inPlace[k]) {
            plan.presentBytes = addSaturating(plan.presentBytes, fetchCost(entry, input.deltas));
            continue;
        }
        plan.needed = addSaturating(plan.needed, entry.size);
        const auto delta = input.deltas.find(entry.path);
        if (delta != input.deltas.end()) plan.presentBytes = addSaturating(plan.presentBytes, delta->second.indexBytes);
    }
    return plan;
}

// The checks before the first byte: free space, then the folder itself.
Failure checkBeforeRun(const DownloadRunInput& input, const RunPlan& plan, bool usableFolder,
                       const LauncherHooks& hooks) {
    const std::optional<uint64_t> available = hooks.availableSpace(input.folder);
    if (available && (*available < plan.needed || *available - plan.needed < kSpaceMargin)) {
        return Failure{.kind = FailureKind::NoSpace, .needed = plan.needed, .available = *available};
    }
    if (!usableFolder) return Failure{.kind = FailureKind::BadInstallFolder};
    std::error_code ec;
    std::filesystem::create_directories(input.folder, ec);
    if (ec) return Failure{.kind = FailureKind::CannotCreateGameFolder, .detail = ec.message()};
    return {};
}

// Every file of the list not in place, in list order, as many at once as the path needs.
Outcome fetchFiles(const DownloadRunInput& input, const RunPlan& plan, RunCache& runCache, TransferContext& context) {
    const std::vector<FileEntry>& files = input.manifest.files;
    size_t k = 0;
    TransferQueue queue{[&]() -> std::unique_ptr<TransferRecord> {
                            while (k < input.list.size() && (plan.inPlace[k] || input.list[k] >= files.size())) ++k;
                            if (k == input.list.size()) return nullptr;
                            return std::make_unique<FileTransfer>(input.addresses, input.folder, files[input.list[k++]],
                                                                  context);
                        },
                        [&](TransferRecord& rec) { runCache.record(rec.entry); }};
    return runTransfers(queue, context, FlightLimits{});
}

}  // namespace

Outcome runDownload(const DownloadRunInput& input, ProgressSink& progress, StopToken stop, const LauncherHooks& hooks) {
    const std::filesystem::path& folder = input.folder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // reported below if it matters

    const bool usableFolder = !folder.empty() && folder.has_filename() && folder != folder.root_path();
    DiskPool disk(kDiskThreads);
    RunCache runCache(folder, disk);
    if (usableFolder) runCache.cache.load();
    // A file that became a folder or the other way round: what stands in the
    // way goes (before anything counts as in place), and nothing else.
    if (usableFolder) clearObstacles(folder, input.manifest.files);
    const RunPlan plan = planRun(input, runCache.cache, usableFolder);
    if (Failure failure = checkBeforeRun(input, plan, usableFolder, hooks)) {
        return Outcome::failed(std::move(failure));
    }
    progress.startDownload(plan.presentBytes, plan.offered);

    const CurlShare share = makeSessionShare();
    RateBudget budget(input.speedLimit);
    TransferContext context{progress, stop, hooks, share.get(), &budget, &input.deltas, &disk};
    Outcome result = fetchFiles(input, plan, runCache, context);
    runCache.finalSave();
    if (result.ending == Ending::Done) progress.stopSpeed();
    return result;
}

}  // namespace ondrel
