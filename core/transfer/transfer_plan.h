#pragma once
// What the transfer engine carries out for one file besides fetching it
// whole: the pieces of the new file copied from an older copy and the ranges
// fetched. The planners (core/update/) make the plans; the engine only reads
// them, so it needs nothing of how they were found.
//
// Thread-safety: plain values; a run's threads only read a plan once it is made.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "net/manifest.h"
#include "storage/block_index.h"

namespace ondrel {

// One piece of the new file, in file order: either bytes copied from the old copy or a range fetched.
struct DeltaSegment {
    uint64_t offset = 0;  // in the new file
    uint64_t length = 0;
    bool fromOld = false;  // copy from the old copy at oldOffset; otherwise fetch [offset, offset+length)
    uint64_t oldOffset = 0;
};

struct DeltaPlan {
    std::vector<DeltaSegment> segments;  // cover [0, index.fileSize) exactly, in order, no empty ones
    uint64_t fetchBytes = 0;             // sum of the lengths to fetch
    uint64_t reusedBytes = 0;            // sum of the lengths copied
};

// Appends a piece to the plan, joining it to the previous one when both are
// fetched, or both copied from contiguous places of the old copy.
void addSegment(DeltaPlan& plan, DeltaSegment piece);

// The whole file as one fetched segment (none when size is 0).
DeltaPlan wholeFilePlan(uint64_t size);

// What the update of one file fetches and copies.
struct FileDelta {
    DeltaPlan plan{};
    uint64_t indexBytes = 0;  // the block index, fetched while preparing
    BlockIndex index{};       // and its sums, which also check a partial file left from before
    // The installed file the plan copies from, as a manifest path; empty for
    // the file's own older copy at its path.
    std::string source{};
};

// Deltas by manifest path.
using FileDeltas = std::map<std::string, FileDelta>;

// The bytes fetching `entry` costs: its index and missing ranges when it has
// a delta, else the whole file.
uint64_t fetchCost(const FileEntry& entry, const FileDeltas& deltas);

}  // namespace ondrel
