// bench_match OLD NEW: builds NEW's block index (not timed), then plans NEW
// against OLD and prints "<wall s> <cpu s> <fetch bytes> <copied bytes> <segments>".
#include "core/block_match.h"
#include "storage/regular_file.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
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

}  // namespace

}  // namespace ondrel

using namespace ondrel;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_match OLD NEW\n");
        return 2;
    }
    BlockIndex index;
    if (!indexFile(argv[2], index)) {
        std::fprintf(stderr, "bench_match: cannot index %s\n", argv[2]);
        return 1;
    }
    const std::atomic<bool> stop{false};
    DeltaPlan plan;
    const double wall = seconds(CLOCK_MONOTONIC);
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
    const Ending end = planDelta(argv[1], index, StopToken(stop), {}, plan);
    const double wallSpent = seconds(CLOCK_MONOTONIC) - wall;
    const double cpuSpent = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    if (end != Ending::Done) {
        std::fprintf(stderr, "bench_match: cannot read %s\n", argv[1]);
        return 1;
    }
    std::printf("%.3f %.3f %llu %llu %zu\n", wallSpent, cpuSpent, static_cast<unsigned long long>(plan.fetchBytes),
                static_cast<unsigned long long>(plan.reusedBytes), plan.segments.size());
    return 0;
}
