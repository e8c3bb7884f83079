#pragma once
// Planning the rebuild of a changed file from an older copy of it: which
// pieces of the new file can be copied from the old copy, and which ranges
// must be fetched. The old copy is searched at every offset with the block
// index's rolling weak sum; a weak hit counts only when the strong sum agrees.
// A plan is checked by the caller against the whole file's SHA-256 once the
// file is assembled, so a strong-sum collision ends in a fallback, never in a
// corrupted file.
//
// The search costs about one read of the old copy whatever the index says:
// a strong sum is taken only where a block is still wanted, a window that
// repeats the last one hashed (inside a run of one byte value, such as zero
// padding) reuses its strong sum, and once strongMissBudget() strong sums
// have confirmed nothing the search gives up and plans the whole file.
//
// Thread-safety: planDelta runs on the caller's thread; it shares nothing.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/outcome.h"
#include "core/transfer/transfer_plan.h"
#include "platform/stop_token.h"
#include "storage/block_index.h"

namespace ondrel {

// What a search cost, for tests and benchmarks.
struct ScanCounters {
    uint64_t strongSums = 0;        // windows hashed with SHA-256
    uint64_t failedStrongSums = 0;  // of those, the ones that confirmed no wanted block
    bool gaveUp = false;            // the budget ran out: the whole file was planned
};

// Strong sums confirming nothing that one search takes before it gives up:
// as many as the old copy has blocks (at least 64), so that failed checks
// never cost more than hashing the old copy once more.
uint64_t strongMissBudget(uint64_t oldSize, uint32_t blockSize);

// Scans `oldCopy`, a path beneath `folder`, against `index`. `scanned(n)`
// is called with bytes of the old copy read since the last call (progress;
// about every MiB). Done with `out` planned; Stopped promptly (within
// ~100 ms) when `stop` is set; Failed when the old copy is unreadable: it is
// opened read-only without blocking on a FIFO, following no link anywhere
// on its way and never leaving `folder` (openRegularBeneath), and anything
// but a regular file, or a read error, fails. An index whose block count
// does not fit its sizes, or a search that spent its budget, plans the
// whole file. `counters`, when given, get what it cost.
Ending planDelta(const std::filesystem::path& folder, const std::filesystem::path& oldCopy, const BlockIndex& index,
                 StopToken stop, const std::function<void(uint64_t)>& scanned, DeltaPlan& out,
                 ScanCounters* counters = nullptr);

}  // namespace ondrel
