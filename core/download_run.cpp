// The download run: brings the game folder up to the manifest, file by file,
// recording every finished file in the folder's digest cache.
#include "core/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "storage/digest_cache.h"
#include "storage/install_layout.h"
#include "ui/format.h"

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
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) != entry.size) {
        return false;
    }
    return found->second.mtime == mtimeTicks(path);
}

// One connection cache (and DNS and TLS session cache) for every request of
// a run, so that consecutive files reuse the connection.
class ConnectionShare {
public:
    explicit ConnectionShare(CURLSH*& slot) : slot_(slot) {
        slot_ = curl_share_init();
        if (slot_ == nullptr) return;
        curl_share_setopt(slot_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(slot_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(slot_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~ConnectionShare() {
        if (slot_ != nullptr) curl_share_cleanup(slot_);
        slot_ = nullptr;
    }
    ConnectionShare(const ConnectionShare&) = delete;
    ConnectionShare& operator=(const ConnectionShare&) = delete;

private:
    CURLSH*& slot_;
};

// The digest cache of the run and the promise behind each record: before a
// save, the files finished since the last one are flushed to disk.
class RunCache {
public:
    explicit RunCache(const std::filesystem::path& folder) : folder_(folder) {
        cache.statePath = folder / kDigestCacheName;
        lastSave_ = monotonicNanos();
    }
    ~RunCache() {
        if (folderFd_ >= 0) ::close(folderFd_);
    }
    RunCache(const RunCache&) = delete;
    RunCache& operator=(const RunCache&) = delete;

    void record(const FileEntry& entry) {
        cache.entries[entry.path] = DigestEntry{entry.size, mtimeTicks(folder_ / entry.path), entry.sha256};
        unsynced_ = true;
        if (monotonicNanos() - lastSave_ >= kSaveIntervalNs) save();
    }

    void save() {
        if (unsynced_) {
            // One syncfs covers the data and the renames of every file
            // finished since the last save.
            if (folderFd_ < 0) folderFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folderFd_ >= 0) ::syncfs(folderFd_);
            unsynced_ = false;
        }
        cache.save();
        lastSave_ = monotonicNanos();
    }

    DigestCache cache;

private:
    std::filesystem::path folder_;
    int folderFd_ = -1;
    bool unsynced_ = false;
    int64_t lastSave_ = 0;
};

}  // namespace

void Launcher::startDownload() {
    GameManifest manifestCopy;
    std::vector<uint64_t> list;
    {
        std::lock_guard<std::mutex> lock(mutex);
        manifestCopy = manifest;
        list = downloadList;
    }
    if (manifestCopy.slug.empty() || list.empty()) return;
    setState(LauncherState::Downloading, "");
    std::string server = settings.serverUrl;
    std::filesystem::path folder = gameDir(settings.installDir, manifestCopy.slug);
    runTask([this, server = std::move(server), folder = std::move(folder), manifestCopy = std::move(manifestCopy),
             list = std::move(list)]() mutable {
        runDownload(std::move(server), std::move(folder), std::move(manifestCopy), std::move(list));
    });
}

void Launcher::runDownload(std::string serverUrl, std::filesystem::path folder, GameManifest manifestCopy,
                           std::vector<uint64_t> list) {
    const std::vector<FileEntry>& files = manifestCopy.files;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // reported below if it matters

    const bool usableFolder = !folder.empty() && folder.has_filename() && folder != folder.root_path();
    // Files the cache confirms in place are not fetched again: a continued,
    // retried or updating run fetches only what is missing or different.
    // The folder is never cleared, so nothing downloaded is lost.
    RunCache runCache(folder);
    if (usableFolder) runCache.cache.load();
    std::vector<bool> inPlace(list.size(), false);
    uint64_t needed = 0;
    uint64_t inPlaceBytes = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        if (list[k] >= files.size()) continue;
        const FileEntry& entry = files[list[k]];
        inPlace[k] = usableFolder && confirmedInPlace(runCache.cache, folder, entry);
        uint64_t& sum = inPlace[k] ? inPlaceBytes : needed;
        sum = sum + entry.size < sum ? UINT64_MAX : sum + entry.size;  // saturates
    }

    const std::optional<uint64_t> available = availableSpace(folder);
    if (available && (*available < needed || *available - needed < kSpaceMargin)) {
        downloadFailed = true;
        setState(LauncherState::Error,
                 "Не хватает места на диске. Нужно " + formatBytes(needed) + ", свободно " + formatBytes(*available));
        return;
    }

    bytesDone.exchange(0);
    speed.exchange(0.0);
    lastSampleBytes = 0;
    lastSampleTime = monotonicNanos();

    if (!usableFolder) {
        downloadFailed = true;
        setState(LauncherState::Error, "Некорректная папка установки");
        return;
    }
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        downloadFailed = true;
        setState(LauncherState::Error, "Не удалось создать папку игры: " + ec.message());
        return;
    }

    bytesDone.fetch_add(inPlaceBytes);
    lastSampleBytes = inPlaceBytes;

    ConnectionShare share(connectionShare);
    for (size_t k = 0; k < list.size(); ++k) {
        if (inPlace[k] || list[k] >= files.size()) continue;
        const FileEntry& entry = files[list[k]];
        {
            std::lock_guard<std::mutex> lock(mutex);
            currentFile = entry.path;
        }
        notifyProgress();
        std::string error;
        const TransferResult result = downloadFile(serverUrl, folder, entry, error);
        if (result == TransferResult::Stopped) {
            runCache.save();
            {
                std::lock_guard<std::mutex> lock(mutex);
                downloadInterrupted = true;
                currentFile.clear();
            }
            setState(LauncherState::NeedsDownload, "");
            return;
        }
        if (result == TransferResult::Failed) {
            runCache.save();
            downloadFailed = true;
            setState(LauncherState::Error, error);
            return;
        }
        runCache.record(entry);
    }
    runCache.save();

    {
        std::lock_guard<std::mutex> lock(mutex);
        downloadList.clear();
        hasInstallation = true;
        downloadInterrupted = false;
        bytesToDownload = 0;
        currentFile.clear();
    }
    speed.exchange(0.0);
    setState(LauncherState::Ready, "");
}
