// Single-file transfer: one manifest file into the game folder through a
// resumable partial file, with retries, back-off and a digest check.
#include "core/file_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/launcher.h"
#include "net/http.h"
#include "storage/install_layout.h"

namespace {

// The buffer in front of the partial file: what a crash can lose, and the
// size of each write.
constexpr size_t kBlockSize = 256 << 10;
// Below this many expected bytes a second thread costs more than it saves.
constexpr uint64_t kThreadedFrom = 8ull << 20;
constexpr size_t kSmallestBlock = 4096;
constexpr long kReceiveBuffer = 256 << 10;
constexpr int kPollMs = 100;

// Feeds the first `size` bytes of `path` into `hash`. False when they cannot
// all be read or the stop request was seen.
bool hashFilePrefix(const std::filesystem::path& path, uint64_t size, Sha256& hash,
                    const std::atomic<bool>& stop) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<char> buffer(std::min<uint64_t>(1 << 20, std::max<uint64_t>(size, 1)));
    uint64_t done = 0;
    bool ok = true;
    while (ok && done < size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done));
        const ssize_t got = ::read(fd, buffer.data(), want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = false;
            break;
        }
        hash.update(buffer.data(), static_cast<size_t>(got));
        done += static_cast<uint64_t>(got);
        if (stop.load()) ok = false;
    }
    ::close(fd);
    return ok;
}

// Size of a regular file, following links; false when it has none.
bool regularFileSize(const std::filesystem::path& path, uint64_t& size) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

struct AttemptOutcome {
    CURLcode code = CURLE_OK;
    long status = 0;
};

}  // namespace

int64_t backoffMs(int attempt, long status) {
    if (status == 429) return 8000;
    return std::min<int64_t>(int64_t{800} << attempt, 10000);
}

std::string encodeDownloadPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size() * 3);
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '/' ||
                           byte == '_' || byte == '~';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// DownloadSink

DownloadSink::DownloadSink(Launcher& launcher, uint64_t& counted, Sha256& hash, uint64_t& hashed)
    : launcher_(launcher), counted_(counted), hash_(hash), hashed_(hashed) {}

DownloadSink::~DownloadSink() {
    if (fd_ >= 0) close();
}

bool DownloadSink::open(const std::filesystem::path& path, bool append, uint64_t expected) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd_ < 0) return false;
    const bool threaded = expected >= kThreadedFrom;
    blockSize_ = threaded ? kBlockSize
                          : static_cast<size_t>(std::clamp<uint64_t>(expected, kSmallestBlock, kBlockSize));
    const size_t count = threaded ? kBlocks : 1;
    for (size_t i = 0; i < count; ++i) {
        blocks_[i].data.reset(new char[blockSize_]);
        blocks_[i].fill = 0;
        isFree_[i] = i != 0;  // block 0 is the one being filled
    }
    current_ = 0;
    if (threaded) writer_ = std::thread([this] { writerLoop(); });
    return true;
}

size_t DownloadSink::put(const char* data, size_t size) {
    if (failed_.load(std::memory_order_relaxed)) return 0;
    size_t taken = 0;
    while (taken < size) {
        Block& block = blocks_[current_];
        const size_t n = std::min(size - taken, blockSize_ - block.fill);
        std::memcpy(block.data.get() + block.fill, data + taken, n);
        block.fill += n;
        taken += n;
        if (block.fill == blockSize_) submit();
        // Fewer bytes than given: libcurl ends the transfer with its write error.
        if (failed_.load(std::memory_order_relaxed)) return 0;
    }
    launcher_.bytesDone.fetch_add(taken);
    counted_ += taken;
    launcher_.sampleSpeed();
    launcher_.notifyProgress();
    return taken;
}

bool DownloadSink::close() {
    if (fd_ < 0) return false;
    if (blocks_[current_].fill > 0) submit();
    if (writer_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }
    if (::close(fd_) != 0) failed_ = true;
    fd_ = -1;
    return !failed_.load();
}

void DownloadSink::writeBlock(Block& block) {
    size_t written = 0;
    while (written < block.fill && !failed_.load(std::memory_order_relaxed)) {
        const ssize_t n = ::write(fd_, block.data.get() + written, block.fill - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            break;
        }
        written += static_cast<size_t>(n);
    }
    // Only what reached the file enters the digest.
    hash_.update(block.data.get(), written);
    hashed_ += written;
    block.fill = 0;
}

void DownloadSink::submit() {
    if (!writer_.joinable()) {
        writeBlock(blocks_[current_]);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    queued_[(queueHead_ + queueCount_) % kBlocks] = current_;
    ++queueCount_;
    changed_.notify_all();
    // The writer frees a block even after a failure, so this wait ends.
    for (;;) {
        for (size_t i = 0; i < kBlocks; ++i) {
            if (isFree_[i]) {
                isFree_[i] = false;
                current_ = i;
                blocks_[i].fill = 0;
                return;
            }
        }
        changed_.wait(lock);
    }
}

void DownloadSink::writerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return queueCount_ > 0 || closing_; });
        if (queueCount_ == 0) return;  // closing and drained
        const size_t index = queued_[queueHead_];
        queueHead_ = (queueHead_ + 1) % kBlocks;
        --queueCount_;
        lock.unlock();
        if (failed_.load()) {
            blocks_[index].fill = 0;
        } else {
            writeBlock(blocks_[index]);
        }
        lock.lock();
        isFree_[index] = true;
        changed_.notify_all();
    }
}

size_t downloadWrite(char* data, size_t size, size_t count, void* sink) {
    return static_cast<DownloadSink*>(sink)->put(data, size * count);
}

int downloadProgress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The controller's part

void Launcher::sampleSpeed() {
    const int64_t now = monotonicNanos();
    const int64_t elapsed = now - lastSampleTime;
    if (elapsed < 400000000) return;
    const uint64_t done = bytesDone.load();
    // Bytes done went down (a partial file was thrown away): start over from
    // here rather than show a negative rate.
    if (done >= lastSampleBytes) {
        const double rate = static_cast<double>(done - lastSampleBytes) / (static_cast<double>(elapsed) / 1e9);
        const double old = speed.load();
        speed.exchange(old <= 0.0 ? rate : 0.4 * rate + 0.6 * old);
    }
    lastSampleTime = now;
    lastSampleBytes = done;
}

TransferResult Launcher::downloadFile(const std::string& serverUrl, const std::filesystem::path& gameFolder,
                                      const FileEntry& entry, std::string& error) {
    const std::filesystem::path destination = gameFolder / entry.path;
    std::error_code ec;
    // A failure shows up when the partial file cannot be opened.
    std::filesystem::create_directories(destination.parent_path(), ec);
    std::filesystem::path partial = destination;
    partial += kPartSuffix;
    const std::string url = serverUrl + kDownloadPrefix + encodeDownloadPath(entry.path);

    uint64_t counted = 0;  // bytes of this file in bytesDone
    bool mismatchSeen = false;
    std::string lastError;
    // Digest of the first `hashed` bytes of the partial file.
    Sha256 hash;
    uint64_t hashed = 0;

    auto setCounted = [&](uint64_t now) {
        if (now >= counted) {
            const uint64_t added = now - counted;
            bytesDone.fetch_add(added);
            // Bytes found on disk did not arrive now: keep them out of the speed.
            lastSampleBytes += added;
        } else {
            bytesDone.fetch_sub(counted - now);
        }
        counted = now;
    };
    auto discardPartial = [&] {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        setCounted(0);
        hash = Sha256();
        hashed = 0;
    };

    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        if (stopFlag.load()) return TransferResult::Stopped;

        // Where to start.
        uint64_t have = 0;
        bool exists = regularFileSize(partial, have);
        if (exists && have > entry.size) {
            discardPartial();
            exists = false;
            have = 0;
        }
        if (exists && hashed != have) {
            // The digest must cover what the file holds before it grows.
            hash = Sha256();
            hashed = 0;
            if (hashFilePrefix(partial, have, hash, stopFlag)) {
                hashed = have;
            } else {
                if (stopFlag.load()) return TransferResult::Stopped;
                discardPartial();
                exists = false;
                have = 0;
            }
        }
        bool complete = false;
        bool append = false;
        if (exists) {
            setCounted(have);
            complete = have == entry.size;
            append = have > 0;
        } else {
            setCounted(0);
            hash = Sha256();
            hashed = 0;
            complete = entry.size == 0;
        }

        if (!complete || !exists) {
            DownloadSink sink(*this, counted, hash, hashed);
            if (!sink.open(partial, append, entry.size - have)) {
                error = "Не удалось записать файл: " + entry.path;
                return TransferResult::Failed;
            }
            AttemptOutcome outcome;
            if (!complete) {
                CURL* handle = curl_easy_init();
                CURLM* multi = curl_multi_init();
                if (handle == nullptr || multi == nullptr) {
                    outcome.code = CURLE_OUT_OF_MEMORY;
                } else {
                    outcome.code = applyRequestConventions(handle, hooks.limits);
                    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
                    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
                    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, hooks.limits.lowSpeedLimit);
                    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, hooks.limits.lowSpeedTimeS);
                    curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(append ? have : 0));
                    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, downloadWrite);
                    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
                    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
                    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, downloadProgress);
                    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stopFlag);
                    if (connectionShare != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, connectionShare);
                    // Large transfers are read in bigger pieces than libcurl's
                    // 16 KiB: fewer system calls and callbacks per byte.
                    if (entry.size - have >= kThreadedFrom) curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
                }
                if (outcome.code == CURLE_OK) {
                    // The multi interface only so that the wait for data is
                    // at most 100 ms: a pause also ends a stalled transfer
                    // at once (the easy interface waits up to a second).
                    curl_multi_add_handle(multi, handle);
                    int running = 1;
                    while (running > 0) {
                        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
                        if (running == 0) break;
                        if (stopFlag.load()) break;
                        curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
                    }
                    outcome.code = CURLE_ABORTED_BY_CALLBACK;  // unless the transfer ended
                    int left = 0;
                    while (CURLMsg* info = curl_multi_info_read(multi, &left)) {
                        if (info->msg == CURLMSG_DONE) outcome.code = info->data.result;
                    }
                    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &outcome.status);
                    curl_multi_remove_handle(multi, handle);
                }
                if (multi != nullptr) curl_multi_cleanup(multi);
                if (handle != nullptr) curl_easy_cleanup(handle);
            }
            // Written bytes that never reached the disk (or a failed close)
            // leave the file and its digest apart: treated as a write error.
            if (!sink.close() && outcome.code != CURLE_ABORTED_BY_CALLBACK) outcome.code = CURLE_WRITE_ERROR;

            if (outcome.code != CURLE_OK) {
                if (stopFlag.load()) return TransferResult::Stopped;
                if (outcome.status == 404) {
                    error = "Файл не найден на сервере: " + entry.path;
                    return TransferResult::Failed;
                }
                if (outcome.code == CURLE_WRITE_ERROR) {
                    error = "Ошибка записи на диск (возможно, нет места)";
                    return TransferResult::Failed;
                }
                if (outcome.status == 416 || outcome.code == CURLE_RANGE_ERROR) {
                    discardPartial();
                    continue;
                }
                // A status that failed the request names the failure; a
                // connection lost after a good status line is a broken link.
                lastError = outcome.status >= 400 ? "Сервер ответил кодом " + std::to_string(outcome.status)
                                                  : std::string("Обрыв связи: ") + curl_easy_strerror(outcome.code);
                if (!waitUnlessStopped(std::chrono::milliseconds(backoffMs(attempt, outcome.status)))) {
                    return TransferResult::Stopped;
                }
                continue;
            }
        }

        // Verification: the digest was taken while the bytes were written.
        // Should the file hold other bytes than went through the digest
        // (changed from outside meanwhile), it is read again.
        std::string digest;  // empty: unreadable, never matches
        uint64_t onDisk = 0;
        if (regularFileSize(partial, onDisk)) {
            if (onDisk != hashed) {
                hash = Sha256();
                hashed = hashFilePrefix(partial, onDisk, hash, stopFlag) ? onDisk : UINT64_MAX;
            }
            if (hashed == onDisk) digest = hash.finishHex();
        }
        hash = Sha256();
        hashed = 0;
        if (stopFlag.load()) return TransferResult::Stopped;
        if (digest != entry.sha256) {
            discardPartial();
            if (mismatchSeen) {
                error = "Файл повреждён при передаче: " + entry.path;
                return TransferResult::Failed;
            }
            mismatchSeen = true;
            continue;
        }
        // rename() replaces an existing destination in one step; only a
        // destination it cannot replace (an empty folder) is removed first.
        std::filesystem::rename(partial, destination, ec);
        if (ec) {
            std::error_code ignored;
            std::filesystem::remove(destination, ignored);
            std::filesystem::rename(partial, destination, ec);
        }
        if (ec) {
            error = "Не удалось сохранить файл: " + entry.path;
            return TransferResult::Failed;
        }
        return TransferResult::Done;
    }

    error = lastError.empty() ? "Не удалось скачать: " + entry.path : lastError + " (" + entry.path + ")";
    return TransferResult::Failed;
}
