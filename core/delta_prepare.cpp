// Delta plans before an update; see delta_prepare.h.
#include "core/delta_prepare.h"

#include <utility>

#include "core/body_request.h"
#include "storage/block_index.h"
#include "storage/byte_count.h"
#include "storage/sha256.h"

namespace ondrel {

namespace {

// The index named by `entry`, as served; false when it did not come whole
// with a 200 (or a stop request ended it).
bool fetchIndex(const ReleaseAddresses& addresses, const FileEntry& entry, StopToken stop, const NetLimits& limits,
                std::string& bytes) {
    BodyAnswer answer = requestBody(blockIndexUrl(addresses, entry), Method::Get,
                                    static_cast<size_t>(kMaxBlockIndexBytes), limits.manifestTimeoutMs, limits, stop);
    if (answer.result != CURLE_OK || answer.status != 200) return false;
    bytes = std::move(answer.body);
    return true;
}

// An index that describes exactly the listed file.
bool indexOfEntry(const std::string& bytes, const FileEntry& entry, BlockIndex& index) {
    return parseBlockIndex(bytes, index) && index.fileSize == entry.size &&
           toHex(index.sha256.data(), index.sha256.size()) == entry.sha256;
}

}  // namespace

uint64_t fetchCost(const FileEntry& entry, const FileDeltas& deltas) {
    const auto found = deltas.find(entry.path);
    if (found == deltas.end()) return entry.size;
    return addSaturating(found->second.indexBytes, found->second.plan.fetchBytes);
}

Ending prepareDelta(const ReleaseAddresses& addresses, const std::filesystem::path& oldCopy, const FileEntry& entry,
                    ProgressSink& progress, StopToken stop, const NetLimits& limits, FileDelta& out) {
    std::string bytes;
    const bool fetched = fetchIndex(addresses, entry, stop, limits, bytes);
    if (stop.stopped()) return Ending::Stopped;
    BlockIndex index;
    if (!fetched || !blockIndexVouchedFor(addresses, entry, bytes) || !indexOfEntry(bytes, entry, index)) {
        return Ending::Failed;
    }
    DeltaPlan plan;
    std::atomic<uint64_t>* scanned = progress.hashedCounter();
    const Ending end = planDelta(
        oldCopy, index, stop, [scanned](uint64_t n) { *scanned += n; }, plan);
    if (end == Ending::Stopped || stop.stopped()) return Ending::Stopped;
    // Ranges cost a request each: with nothing reused the whole file is cheaper.
    if (end != Ending::Done || plan.reusedBytes == 0 || bytes.size() + plan.fetchBytes >= entry.size) {
        return Ending::Failed;
    }
    out = FileDelta{.plan = std::move(plan), .indexBytes = bytes.size()};
    return Ending::Done;
}

bool prepareDeltas(const ReleaseAddresses& addresses, const std::filesystem::path& folder, const GameManifest& manifest,
                   const std::vector<OlderCopy>& copies, ProgressSink& progress, StopToken stop,
                   const NetLimits& limits, FileDeltas& out) {
    uint64_t toScan = 0;
    for (const OlderCopy& copy : copies) toScan = addSaturating(toScan, copy.size);
    progress.planMoreHashing(toScan);
    for (const OlderCopy& copy : copies) {
        const FileEntry& entry = manifest.files[copy.file];
        progress.setCurrentFile(entry.path);
        std::atomic<uint64_t>& scanned = *progress.hashedCounter();
        const uint64_t before = scanned.load();
        FileDelta delta;
        const Ending prepared = prepareDelta(addresses, folder / copy.source, entry, progress, stop, limits, delta);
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
