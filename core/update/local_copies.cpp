// Local copies before an update; see local_copies.h.
#include "core/update/local_copies.h"

#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "net/protocol_rules.h"
#include "storage/regular_file.h"
#include "storage/sha256.h"

namespace ondrel {

namespace {

// Entries walked between two looks at the stop request.
constexpr size_t kWalkStopEvery = 1024;

// An unlisted regular file of the game folder.
struct Unlisted {
    std::string path;  // by the manifest's path rule
    FileFacts facts;
};

// The digests failing files want, and the first installed file offered for each.
class WantedDigests {
public:
    WantedDigests(const std::vector<FileEntry>& files, const std::vector<size_t>& failing) {
        for (const size_t i : failing) {
            // An empty file is written without a source.
            if (files[i].size > 0 && sizes_.emplace(files[i].sha256, files[i].size).second) ++openSizes_[files[i].size];
        }
    }

    bool empty() const { return sizes_.empty(); }

    // Whether a file of `size` bytes may still be the source of a wanted digest.
    bool wantsSize(uint64_t size) const { return openSizes_.count(size) != 0; }

    // An installed file at `path` holds `digest`: the source of that digest, unless it has one.
    void offer(const std::string& digest, const std::string& path) {
        const auto wanted = sizes_.find(digest);
        if (wanted == sizes_.end() || !sources_.emplace(digest, path).second) return;
        if (--openSizes_[wanted->second] == 0) openSizes_.erase(wanted->second);
    }

    // A local copy for every failing file whose digest has a source.
    void plan(const std::vector<FileEntry>& files, const std::vector<size_t>& failing, FileDeltas& out) const {
        for (const size_t i : failing) {
            const auto source = sources_.find(files[i].sha256);
            if (files[i].size > 0 && source != sources_.end()) {
                out.insert_or_assign(files[i].path, localCopy(source->second, files[i].size));
            }
        }
    }

private:
    std::unordered_map<std::string, uint64_t> sizes_;       // wanted digest -> its file's size
    std::unordered_map<std::string, std::string> sources_;  // wanted digest -> installed path
    std::unordered_map<uint64_t, size_t> openSizes_;        // size -> wanted digests of it without a source
};

// The path of `entry` below `prefix` (the folder with a trailing separator).
std::string relativeTo(const std::string& prefix, const std::filesystem::path& entry) {
    return entry.native().substr(prefix.size());
}

// Every regular file of `folder` that is not listed and stays through the
// run, with its facts. Links are neither followed nor taken, and a name the
// path rule refuses is passed over with everything below it (the digest
// cache and partial files among them). False at a stop request.
bool walkUnlisted(const std::filesystem::path& folder, const RunLeaves& leaves, StopToken stop,
                  std::vector<Unlisted>& out) {
    namespace fs = std::filesystem;
    const std::string prefix = (folder / "").native();
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (size_t seen = 0; !ec && it != fs::recursive_directory_iterator(); it.increment(ec), ++seen) {
        if (seen % kWalkStopEvery == 0 && stop.stopped()) return false;
        const std::string path = relativeTo(prefix, it->path());
        std::error_code kindError;
        const fs::file_type kind = it->symlink_status(kindError).type();
        if (!isSafeRelativePath(path)) {
            if (kind == fs::file_type::directory) it.disable_recursion_pending();
            continue;
        }
        if (kind != fs::file_type::regular || leaves.layout().isFile(path) || !leaves.keeps(path)) continue;
        const FileFacts facts = factsOf(it->path());
        if (facts.regular) out.push_back({.path = path, .facts = facts});
    }
    return true;
}

// Hashes the unlisted files whose size a wanted digest still has, offering
// each digest and entering it into `cache`. False at a stop request.
bool hashUnlisted(const std::filesystem::path& folder, const std::vector<Unlisted>& files, WantedDigests& wanted,
                  DigestCache& cache, ProgressSink& progress, StopToken stop, bool& cacheChanged) {
    uint64_t planned = 0;
    for (const Unlisted& file : files) planned += file.facts.size;
    progress.planMoreHashing(planned);
    std::atomic<uint64_t>& hashed = *progress.hashedCounter();
    for (const Unlisted& file : files) {
        const uint64_t before = hashed.load();
        if (wanted.wantsSize(file.facts.size)) {
            progress.setCurrentFile(file.path);
            FileFacts read;
            const std::string digest = sha256File(folder / file.path, stop, &hashed, &read);
            if (stop.stopped()) return false;
            // Entered only when the file did not change while or since it was listed.
            if (!digest.empty() && read.mtime == file.facts.mtime && read.size == file.facts.size) {
                cache.entries[file.path] =
                    DigestEntry{.size = file.facts.size, .mtime = file.facts.mtime, .sha256 = digest};
                cacheChanged = true;
                wanted.offer(digest, file.path);
            }
        }
        // The bar counts the file as read whatever happened to it.
        const uint64_t read = hashed.load() - before;
        if (read < file.facts.size) hashed += file.facts.size - read;
    }
    return true;
}

}  // namespace

RunLeaves::RunLeaves(const std::vector<FileEntry>& files, const std::vector<size_t>& failing) : layout_(files) {
    for (const size_t i : failing) replaced_.insert(files[i].path);
}

FileDelta localCopy(const std::string& source, uint64_t size) {
    FileDelta delta{.source = source};
    delta.plan.segments.push_back({.offset = 0, .length = size, .fromOld = true, .oldOffset = 0});
    delta.plan.reusedBytes = size;
    return delta;
}

bool planLocalCopies(const LocalCopyInput& input, DigestCache& cache, ProgressSink& progress, StopToken stop,
                     FileDeltas& out, bool& cacheChanged) {
    const std::vector<FileEntry>& files = input.manifest.files;
    WantedDigests wanted(files, input.failing);
    if (wanted.empty()) return true;
    // Listed files in place hold their listed digest: verification confirmed it.
    for (const FileEntry& entry : files) {
        if (input.leaves.keeps(entry.path)) wanted.offer(entry.sha256, entry.path);
    }
    std::vector<Unlisted> unlisted;
    if (!walkUnlisted(input.folder, input.leaves, stop, unlisted)) return false;
    std::vector<Unlisted> toHash;
    for (Unlisted& file : unlisted) {
        if (!wanted.wantsSize(file.facts.size)) continue;
        const auto known = cache.entries.find(file.path);
        if (known != cache.entries.end() && known->second.size == file.facts.size &&
            known->second.mtime == file.facts.mtime) {
            wanted.offer(known->second.sha256, file.path);
        } else {
            toHash.push_back(std::move(file));
        }
    }
    if (!hashUnlisted(input.folder, toHash, wanted, cache, progress, stop, cacheChanged)) return false;
    wanted.plan(files, input.failing, out);
    return true;
}

}  // namespace ondrel
