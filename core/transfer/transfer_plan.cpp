// Plans the engine carries out; see transfer_plan.h.
#include "core/transfer/transfer_plan.h"

#include "storage/byte_count.h"

namespace ondrel {

// Pieces must arrive in file order without gaps, since joining never compares `offset`.
void addSegment(DeltaPlan& plan, DeltaSegment piece) {
    (piece.fromOld ? plan.reusedBytes : plan.fetchBytes) += piece.length;
    if (!plan.segments.empty()) {
        DeltaSegment& previous = plan.segments.back();
        // Copied 100 bytes at old offset 0, a piece from 100 extends the segment; one from 300
        // starts another.
        if (previous.fromOld == piece.fromOld &&
            (!piece.fromOld || previous.oldOffset + previous.length == piece.oldOffset)) {
            previous.length += piece.length;
            return;
        }
    }
    plan.segments.push_back(piece);
}

DeltaPlan wholeFilePlan(uint64_t size) {
    DeltaPlan plan;
    // addSegment would store an empty piece, which a plan must not hold.
    if (size > 0) addSegment(plan, {0, size, false, 0});
    return plan;
}

uint64_t fetchCost(const FileEntry& entry, const FileDeltas& deltas) {
    const auto found = deltas.find(entry.path);
    if (found == deltas.end()) return entry.size;
    // Reused bytes are left out, as they come from disk.
    return addSaturating(found->second.indexBytes, found->second.plan.fetchBytes);
}

}  // namespace ondrel
