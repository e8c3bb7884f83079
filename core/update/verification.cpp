// Local verification; see verification.h.
#include "core/update/verification.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/update/kept_plans.h"
#include "core/update/local_copies.h"
#include "storage/byte_count.h"
#include "storage/digest_cache.h"
#include "storage/install_layout.h"
#include "storage/regular_file.h"
#include "storage/sha256.h"

namespace ondrel {

namespace {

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

// Hashes the listed files; a match enters the cache (and sets
// `cacheChanged`), a mismatch fails. False when a stop request ended it.
bool hashFiles(const VerificationInput& input, const std::vector<size_t>& toHash, DigestCache& cache,
               std::vector<size_t>& failing, ProgressSink& progress, StopToken stop, bool& cacheChanged) {
    for (const size_t i : toHash) {
        const FileEntry& entry = input.manifest.files[i];
        const std::filesystem::path path = input.folder / entry.path;
        progress.setCurrentFile(entry.path);
        // The time recorded is the one the read bytes had: a file written
        // while it was read gets no digest, so no record vouches for it.
        FileFacts facts;
        const std::string hex = sha256File(path, stop, progress.hashedCounter(), &facts);
        if (stop.stopped()) return false;
        if (hex != entry.sha256) {
            failing.push_back(i);
            continue;
        }
        cache.entries[entry.path] = DigestEntry{.size = entry.size, .mtime = facts.mtime, .sha256 = hex};
        cacheChanged = true;
    }
    return true;
}

// The older copy a failing file's blocks are searched in: the file at its
// own path, else the one where its previous version lived when the run
// leaves that one in place. False when there is none worth reading.
bool olderCopyOf(const VerificationInput& input, const FileEntry& entry, const RunLeaves& leaves, std::string& source,
                 FileFacts& facts) {
    source = entry.path;
    facts = factsOf(input.folder / source);
    if (!facts.regular && !entry.previous.empty() && leaves.keeps(entry.previous)) {
        source = entry.previous;
        facts = factsOf(input.folder / source);
    }
    return facts.regular && facts.size > 0;
}

// Saves the plans of `deltas` made from older copies (those in `sources`),
// and, after a stop, the plans kept before for files not planned this time.
void keepPlans(const VerificationInput& input, const FileDeltas& deltas,
               const std::map<std::string, KeptPlans::Kept>& sources, KeptPlans before, bool stopped) {
    KeptPlans now;
    if (stopped) now = std::move(before);
    for (const auto& [path, kept] : sources) {
        const auto delta = deltas.find(path);
        if (delta == deltas.end()) continue;
        KeptPlans::Kept& plan = now.plans[path] = kept;
        plan.plan = delta->second.plan;
    }
    saveKeptPlans(input.keptPlans, input.folder, now);
}

// Block deltas for the failing files that name a block index and have no
// delta yet: a kept plan where one still fits, else a search of the older
// copy. False when a stop request ended it.
bool planBlockDeltas(const VerificationInput& input, const std::vector<size_t>& failing, const RunLeaves& leaves,
                     ProgressSink& progress, StopToken stop, const LauncherHooks& hooks, FileDeltas& deltas) {
    const bool keeping = !input.keptPlans.empty();
    KeptPlans kept = keeping && !input.force ? loadKeptPlans(input.keptPlans, input.folder) : KeptPlans{};
    std::map<std::string, KeptPlans::Kept> sources;  // what each plan is made from
    std::vector<OlderCopy> copies;
    for (const size_t i : failing) {
        const FileEntry& entry = input.manifest.files[i];
        std::string source;
        FileFacts facts;
        if (entry.blocks.empty() || deltas.count(entry.path) || !olderCopyOf(input, entry, leaves, source, facts)) {
            continue;
        }
        sources[entry.path] = KeptPlans::Kept{.sha256 = entry.sha256, .source = source, .sourceFacts = facts};
        if (const DeltaPlan* plan = kept.find(entry, source, facts)) {
            deltas.emplace(entry.path, FileDelta{.plan = *plan, .source = source == entry.path ? "" : source});
        } else {
            copies.push_back({.file = i, .source = source, .size = facts.size});
        }
    }
    const bool done =
        prepareDeltas(input.addresses, input.folder, input.manifest, copies, progress, stop, hooks, deltas);
    if (keeping) keepPlans(input, deltas, sources, std::move(kept), !done);
    return done;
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
    // A pause, shutdown or a new command: leave without a half-done answer,
    // keeping what was confirmed so far (a stop before anything was confirmed writes nothing).
    VerificationResult result{.ending = Ending::Stopped};
    bool cacheChanged = false;
    const bool hashed = hashFiles(input, toHash, cache, failing, progress, stop, cacheChanged);
    std::sort(failing.begin(), failing.end());
    const RunLeaves leaves(input.manifest.files, failing);
    // Hashed and local copies planned without a stop: the check goes on.
    const bool unstopped = hashed && planLocalCopies({input.folder, input.manifest, failing, leaves}, cache, progress,
                                                     stop, result.deltas, cacheChanged);
    if (unstopped || cacheChanged) cache.save();
    if (!unstopped || (!input.addresses.serverUrl.empty() &&
                       !planBlockDeltas(input, failing, leaves, progress, stop, hooks, result.deltas))) {
        return result;
    }

    result.ending = Ending::Done;
    const std::vector<FileEntry>& files = input.manifest.files;
    result.installed = failing.size() < files.size();
    for (const size_t i : failing) {
        result.failing.push_back(i);
        const uint64_t cost = fetchCost(files[i], result.deltas);
        result.failingBytes = addSaturating(result.failingBytes, cost);
        const auto delta = result.deltas.find(files[i].path);
        if (delta == result.deltas.end() || delta->second.plan.fetchBytes > 0) ++result.fetchingFiles;
    }
    result.freeSpace = hooks.availableSpace(nearestExisting(input.folder)).value_or(0);
    return result;
}

}  // namespace ondrel
