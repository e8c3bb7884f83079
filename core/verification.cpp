// Local verification: compares the game folder with the manifest, trusting
// files the digest cache already confirmed and hashing the rest.
#include "core/launcher.h"

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "storage/digest_cache.h"
#include "storage/install_layout.h"
#include "storage/sha256.h"

namespace {

// Type, size and modification tick count of a file from one stat, following
// symbolic links; any error counts as "not a regular file".
struct FileFacts {
    bool regular = false;
    uint64_t size = 0;
    int64_t mtime = 0;
};

FileFacts factsOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return {true, static_cast<uint64_t>(info.st_size), mtimeTicksFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec)};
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

}  // namespace

void Launcher::recheck(bool force) {
    GameManifest copy;
    {
        std::lock_guard<std::mutex> lock(mutex);
        copy = manifest;
    }
    if (copy.slug.empty()) return;  // no manifest received yet
    setState(LauncherState::Verifying, "");
    std::filesystem::path folder = gameDir(settings.installDir, copy.slug);
    runTask([this, folder = std::move(folder), copy = std::move(copy), force] {
        verifyFiles(folder, copy, force);
    });
}

void Launcher::verifyFiles(const std::filesystem::path& folder, const GameManifest& manifestCopy,
                           bool force) {
    setState(LauncherState::Verifying, "");
    bytesHashed = 0;
    bytesToHash = 0;

    DigestCache cache;
    cache.statePath = folder / kDigestCacheName;
    if (!force) cache.load();

    const std::vector<FileEntry>& files = manifestCopy.files;
    std::vector<size_t> failing;
    std::vector<size_t> toHash;

    // Metadata only, one stat per file: a cache entry that still fits the file
    // saves reading it.
    for (size_t i = 0; i < files.size(); ++i) {
        const FileEntry& entry = files[i];
        const std::filesystem::path path = folder / entry.path;
        const FileFacts facts = factsOf(path);
        if (!facts.regular || facts.size != entry.size) {
            failing.push_back(i);
            continue;
        }
        if (!force) {
            const auto found = cache.entries.find(entry.path);
            if (found != cache.entries.end() && found->second.size == entry.size &&
                found->second.sha256 == entry.sha256 && found->second.mtime == facts.mtime) {
                continue;
            }
        }
        toHash.push_back(i);
        bytesToHash += entry.size;
    }

    for (const size_t i : toHash) {
        const FileEntry& entry = files[i];
        const std::filesystem::path path = folder / entry.path;
        {
            std::lock_guard<std::mutex> lock(mutex);
            currentFile = entry.path;
        }
        notifyProgress();
        const std::string hex = sha256File(path, stopFlag, &bytesHashed);
        // Shutdown: leave without publishing a half-done result.
        if (stopFlag) return;
        if (hex != entry.sha256) {
            failing.push_back(i);
            continue;
        }
        cache.entries[entry.path] = DigestEntry{entry.size, mtimeTicks(path), hex};
    }

    // Also creates the game folder with an empty cache when it was missing.
    cache.save();

    const bool installed = failing.size() < files.size();
    // The download run always fetches the whole game.
    std::vector<uint64_t> list;
    uint64_t total = 0;
    if (!failing.empty()) {
        list.reserve(files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            list.push_back(i);
            total += files[i].size;
        }
    }

    const uint64_t space = availableSpace(nearestExisting(folder)).value_or(0);

    const bool ready = list.empty();
    {
        std::lock_guard<std::mutex> lock(mutex);
        downloadList = std::move(list);
        bytesToDownload = total;
        downloadInterrupted = false;
        hasInstallation = installed;
        freeSpace = space;
        currentFile.clear();
    }
    bytesDone = 0;
    setState(ready ? LauncherState::Ready : LauncherState::NeedsDownload, "");
}
