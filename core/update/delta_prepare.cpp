// Delta plans before an update; see delta_prepare.h.
#include "core/update/delta_prepare.h"

#include <atomic>
#include <utility>

#include "core/transfer/index_fetch.h"
#include "core/transfer/transfer_set.h"
#include "core/update/block_match.h"
#include "net/curl_handles.h"
#include "storage/block_index.h"
#include "storage/byte_count.h"
#include "storage/sha256.h"

namespace ondrel {

namespace {

// An index that describes exactly the listed file.
bool indexOfEntry(const std::string& bytes, const FileEntry& entry, BlockIndex& index) {
    return parseBlockIndex(bytes, index) && index.fileSize == entry.size &&
           toHex(index.sha256.data(), index.sha256.size()) == entry.sha256;
}

// The block indexes of `files` (indices into `manifest.files`), side by side:
// by manifest path, those that came whole with a 200 (the others empty).
// Stopped at a stop request.
Ending fetchIndexes(const ReleaseAddresses& addresses, const GameManifest& manifest, const std::vector<size_t>& files,
                    ProgressSink& progress, StopToken stop, const LauncherHooks& hooks,
                    std::map<std::string, std::string>& out) {
    size_t k = 0;
    TransferQueue queue{[&]() -> std::unique_ptr<TransferRecord> {
                            if (k == files.size()) return nullptr;
                            const FileEntry& entry = manifest.files[files[k++]];
                            return std::make_unique<IndexFetch>(addresses, entry, out[entry.path]);
                        },
                        [](TransferRecord&) {}};
    const CurlShare share = makeSessionShare();
    TransferContext context{progress, stop, hooks, share.get()};
    return runTransfers(queue, context, FlightLimits{}).ending;
}

// The delta of `entry` from its index `bytes` against the older copy at
// `oldCopy` beneath `folder`: Done with `out` set, Failed on any doubt (an index the release
// does not vouch for among them), Stopped at a stop request. The older
// copy's bytes read go to the progress sink's hashed counter.
Ending planFromIndex(const ReleaseAddresses& addresses, std::string& bytes, const std::filesystem::path& folder,
                     const std::string& oldCopy, const FileEntry& entry, ProgressSink& progress, StopToken stop,
                     FileDelta& out) {
    BlockIndex index;
    if (!blockIndexVouchedFor(addresses, entry, bytes) || !indexOfEntry(bytes, entry, index)) return Ending::Failed;
    DeltaPlan plan;
    std::atomic<uint64_t>* scanned = progress.hashedCounter();
    const Ending end = planDelta(
        folder, oldCopy, index, stop, [scanned](uint64_t n) { *scanned += n; }, plan);
    if (end == Ending::Stopped || stop.stopped()) return Ending::Stopped;
    // Ranges cost a request each: with nothing reused the whole file is cheaper.
    if (end != Ending::Done || plan.reusedBytes == 0 || bytes.size() + plan.fetchBytes >= entry.size) {
        return Ending::Failed;
    }
    out = FileDelta{.plan = std::move(plan), .indexBytes = bytes.size(), .index = std::move(index)};
    return Ending::Done;
}

}  // namespace

bool prepareDeltas(const ReleaseAddresses& addresses, const std::filesystem::path& folder, const GameManifest& manifest,
                   const std::vector<OlderCopy>& copies, ProgressSink& progress, StopToken stop,
                   const LauncherHooks& hooks, FileDeltas& out) {
    if (copies.empty()) return true;
    uint64_t toScan = 0;
    std::vector<size_t> files;
    for (const OlderCopy& copy : copies) {
        toScan = addSaturating(toScan, copy.size);
        files.push_back(copy.file);
    }
    progress.planMoreHashing(toScan);
    std::map<std::string, std::string> indexes;
    if (fetchIndexes(addresses, manifest, files, progress, stop, hooks, indexes) == Ending::Stopped) return false;
    for (const OlderCopy& copy : copies) {
        const FileEntry& entry = manifest.files[copy.file];
        progress.setCurrentFile(entry.path);
        std::atomic<uint64_t>& scanned = *progress.hashedCounter();
        const uint64_t before = scanned.load();
        FileDelta delta;
        const auto index = indexes.find(entry.path);
        const Ending prepared =
            index == indexes.end() || index->second.empty()
                ? Ending::Failed
                : planFromIndex(addresses, index->second, folder, copy.source, entry, progress, stop, delta);
        if (prepared == Ending::Stopped) return false;
        // A scan left out or cut short still counts as done for the progress bar.
        const uint64_t read = scanned.load() - before;
        if (read < copy.size) scanned += copy.size - read;
        if (prepared != Ending::Done) continue;
        if (copy.source != entry.path) delta.source = copy.source;
        out.emplace(entry.path, std::move(delta));
    }
    return true;
}

}  // namespace ondrel
