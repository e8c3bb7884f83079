// Local verification; see verification.h.
#include "core/verification.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "storage/byte_count.h"
#include "storage/digest_cache.h"
#include "storage/install_layout.h"
#include "storage/sha256.h"

namespace ondrel {

namespace {

// Type, size and modification tick count of a file from one stat, not
// following symbolic links: a link or any error counts as "not a regular file".
struct FileFacts {
    bool regular = false;
    uint64_t size = 0;
    int64_t mtime = 0;
};

FileFacts factsOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return {.regular = true,
            .size = static_cast<uint64_t>(info.st_size),
            .mtime = mtimeTicksFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)};
}

// The nearest folder that exists, starting at `folder`; "." (the current
// working directory) when nothing along the path exists or it is empty.
std::filesystem::path nearestExisting(std::filesystem::path folder) {
    while (!folder.empty()) {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(folder, ec);
        if (!ec && status.type() != std::filesystem::file_type::not_found) return folder;
        std::filesystem::path parent = folder.parent_path();
        if (parent == folder) break;
        folder = std::move(parent);
    }
    return ".";
}

// Metadata only, one stat per file: files that are missing or of the wrong
// size fail at once; a cache entry that still fits the file saves reading it,
// whether its digest is the listed one (in place) or another (an older
// version: changed); the rest is to be hashed.
void sortByMetadata(const VerificationInput& input, const DigestCache& cache, std::vector<size_t>& failing,
                    std::vector<size_t>& toHash, uint64_t& bytesToHash) {
    const std::vector<FileEntry>& files = input.manifest.files;
    for (size_t i = 0; i < files.size(); ++i) {
        const FileEntry& entry = files[i];
        const FileFacts facts = factsOf(input.folder / entry.path);
        if (!facts.regular || facts.size != entry.size) {
            failing.push_back(i);
            continue;
        }
        if (!input.force) {
            const auto found = cache.entries.find(entry.path);
            if (found != cache.entries.end() && found->second.size == entry.size &&
                found->second.mtime == facts.mtime) {
                if (found->second.sha256 != entry.sha256) failing.push_back(i);
                continue;
            }
        }
        toHash.push_back(i);
        bytesToHash += entry.size;
    }
}

// Hashes the listed files; a match enters the cache, a mismatch fails.
// False when a stop request ended it.
bool hashFiles(const VerificationInput& input, const std::vector<size_t>& toHash, DigestCache& cache,
               std::vector<size_t>& failing, ProgressSink& progress, StopToken stop) {
    for (const size_t i : toHash) {
        const FileEntry& entry = input.manifest.files[i];
        const std::filesystem::path path = input.folder / entry.path;
        progress.setCurrentFile(entry.path);
        const std::string hex = sha256File(path, stop, progress.hashedCounter());
        if (stop.stopped()) return false;
        if (hex != entry.sha256) {
            failing.push_back(i);
            continue;
        }
        cache.entries[entry.path] = DigestEntry{.size = entry.size, .mtime = mtimeTicks(path), .sha256 = hex};
    }
    return true;
}

}  // namespace

VerificationResult verifyInstallation(const VerificationInput& input, ProgressSink& progress, StopToken stop,
                                      const LauncherHooks& hooks) {
    progress.planHashing(0);
    DigestCache cache;
    cache.statePath = input.folder / kDigestCacheName;
    if (!input.force) cache.load();

    std::vector<size_t> failing;
    std::vector<size_t> toHash;
    uint64_t bytesToHash = 0;
    sortByMetadata(input, cache, failing, toHash, bytesToHash);
    progress.planHashing(bytesToHash);
    // Shutdown or a new command: leave without a half-done answer.
    VerificationResult result{.ending = Ending::Stopped};
    if (!hashFiles(input, toHash, cache, failing, progress, stop)) return result;
    cache.save();
    std::sort(failing.begin(), failing.end());
    if (!input.addresses.serverUrl.empty() &&
        !prepareDeltas(input.addresses, input.folder, input.manifest, failing, progress, stop, hooks, result.deltas)) {
        return result;
    }

    result.ending = Ending::Done;
    const std::vector<FileEntry>& files = input.manifest.files;
    result.installed = failing.size() < files.size();
    for (const size_t i : failing) {
        result.failing.push_back(i);
        result.failingBytes = addSaturating(result.failingBytes, fetchCost(files[i], result.deltas));
    }
    result.freeSpace = hooks.availableSpace(nearestExisting(input.folder)).value_or(0);
    return result;
}

}  // namespace ondrel
