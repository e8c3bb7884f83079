// bench_match [--zero-weak | --wrong-strong] OLD NEW: builds NEW's block index
// (not timed), then plans NEW against OLD and prints "<wall s> <cpu s> <fetch
// bytes> <copied bytes> <segments> <strong sums> <failed strong sums>".
// A hostile index instead of NEW's own: --zero-weak gives every block the weak
// sum of a zero block (a weak hit at every offset of zero padding);
// --wrong-strong keeps the weak sums and spoils every strong sum (a failed
// strong check wherever a block's weak sum is met).
#include "core/update/block_match.h"
#include "storage/regular_file.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace ondrel {

namespace {

double seconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool indexFile(const char* path, BlockIndex& index) {
    uint64_t size = 0;
    const UniqueFd fd = openRegularForReading(path);
    if (!fd.valid() || !regularFileSize(path, size)) return false;
    BlockIndexBuilder builder(size);
    std::vector<uint8_t> piece(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd.get(), piece.data(), piece.size());
        if (got < 0) return false;
        if (got == 0) break;
        builder.update(piece.data(), static_cast<size_t>(got));
    }
    return builder.finish(index);
}

// Turns `index` into a hostile one as `mode` says; false for an unknown mode.
bool spoil(const std::string& mode, BlockIndex& index) {
    if (mode == "--zero-weak") {
        const std::vector<uint8_t> zeros(index.blockSize, 0);
        const uint32_t zeroWeak = weakSum(zeros.data(), zeros.size());
        for (BlockSums& block : index.blocks) block.weak = zeroWeak;
        return true;
    }
    if (mode == "--wrong-strong") {
        for (BlockSums& block : index.blocks) block.strong[0] = static_cast<uint8_t>(~block.strong[0]);
        return true;
    }
    return false;
}

}  // namespace

}  // namespace ondrel

using namespace ondrel;

int main(int argc, char** argv) {
    const std::string mode = argc == 4 ? argv[1] : "";
    const char* oldPath = argv[argc - 2];
    const char* newPath = argv[argc - 1];
    BlockIndex index;
    if ((argc != 3 && argc != 4) || !indexFile(newPath, index) || (argc == 4 && !spoil(mode, index))) {
        std::fprintf(stderr, "usage: bench_match [--zero-weak | --wrong-strong] OLD NEW\n");
        return 2;
    }
    const std::atomic<bool> stop{false};
    DeltaPlan plan;
    const double wall = seconds(CLOCK_MONOTONIC);
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
    ScanCounters counters;
    const std::filesystem::path old = std::filesystem::absolute(oldPath);
    const Ending end = planDelta(old.parent_path(), old.filename(), index, StopToken(stop), {}, plan, &counters);
    const double wallSpent = seconds(CLOCK_MONOTONIC) - wall;
    const double cpuSpent = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    if (end != Ending::Done) {
        std::fprintf(stderr, "bench_match: cannot read %s\n", oldPath);
        return 1;
    }
    std::printf("%.3f %.3f %llu %llu %zu %llu %llu\n", wallSpent, cpuSpent,
                static_cast<unsigned long long>(plan.fetchBytes), static_cast<unsigned long long>(plan.reusedBytes),
                plan.segments.size(), static_cast<unsigned long long>(counters.strongSums),
                static_cast<unsigned long long>(counters.failedStrongSums));
    return 0;
}
