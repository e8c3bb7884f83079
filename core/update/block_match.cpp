// Block matching against an older copy; see block_match.h.
#include "core/update/block_match.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "platform/unique_fd.h"
#include "storage/regular_file.h"

namespace ondrel {

namespace {

// One read of the old copy (kReadPiece) is also how often progress is
// reported and a stop looked for.
constexpr size_t kLeastWindow = size_t{4} << 20;
constexpr int64_t kNotFound = -1;

struct WeakEntry {
    uint32_t weak = 0;
    uint32_t block = 0;
};

// Which blocks have a given weak sum. Almost every offset of the old copy
// matches no block: a bitmap of hashed weak sums, small enough to stay in the
// processor's cache and about 1/256 full, turns those away before the sorted
// table is searched.
class WeakLookup {
public:
    explicit WeakLookup(const std::vector<BlockSums>& blocks) {
        int bits = 16;
        while (bits < 21 && (uint64_t{1} << bits) < uint64_t{blocks.size()} * 256) ++bits;
        shift_ = 32 - bits;
        bitmap_.assign((size_t{1} << bits) / 64, 0);
        entries_.reserve(blocks.size());
        for (size_t i = 0; i < blocks.size(); ++i) {
            const uint32_t slot = slotOf(blocks[i].weak);
            bitmap_[slot >> 6] |= uint64_t{1} << (slot & 63);
            entries_.push_back({blocks[i].weak, static_cast<uint32_t>(i)});
        }
        std::sort(entries_.begin(), entries_.end(), [](const WeakEntry& a, const WeakEntry& b) {
            return a.weak != b.weak ? a.weak < b.weak : a.block < b.block;
        });
    }

    bool mayHold(uint32_t weak) const {
        const uint32_t slot = slotOf(weak);
        return ((bitmap_[slot >> 6] >> (slot & 63)) & 1) != 0;
    }

    std::span<const WeakEntry> find(uint32_t weak) const {
        const auto [first, last] =
            std::equal_range(entries_.begin(), entries_.end(), WeakEntry{weak, 0},
                             [](const WeakEntry& a, const WeakEntry& b) { return a.weak < b.weak; });
        return {first, last};
    }

private:
    uint32_t slotOf(uint32_t weak) const { return (weak * 0x9E3779B1u) >> shift_; }

    std::vector<uint64_t> bitmap_;
    std::vector<WeakEntry> entries_;
    int shift_ = 16;
};

// Rolls `sum` on from `byte` until the lookup may hold its weak sum, or up to
// `last`; returns where it stopped. Nothing else happens in this loop, so the
// sum stays in registers.
const uint8_t* rollToCandidate(RollingSum& sum, const uint8_t* byte, const uint8_t* last, size_t window,
                               const WeakLookup& lookup) {
    RollingSum local = sum;
    for (; byte < last && !lookup.mayHold(local.value()); ++byte) local.roll(byte[0], byte[window]);
    sum = local;
    return byte;
}

// Whether the window at an offset holds the very bytes of the window where
// the last strong sum was taken: so when every byte from there to the end of
// the window has one value (inside a run, such as zero padding). Each byte is
// looked at once while the run lasts; outside runs the answer is no at once.
class RepeatTracker {
public:
    // A strong sum was taken at `at`, whose first byte is `first`.
    void start(uint64_t at, uint8_t first) {
        value_ = first;
        seenTo_ = at + 1;
        live_ = true;
    }
    // Looks at the bytes up to `end` (exclusive); `byteAt(offset)` reads one.
    template <typename ByteAt>
    void advance(uint64_t end, const ByteAt& byteAt) {
        for (; live_ && seenTo_ < end; ++seenTo_) live_ = byteAt(seenTo_) == value_;
    }
    // True when the bytes from the start up to `windowEnd` are all one value.
    template <typename ByteAt>
    bool repeatsUpTo(uint64_t windowEnd, const ByteAt& byteAt) {
        advance(windowEnd, byteAt);
        return live_;
    }

private:
    uint8_t value_ = 0;
    uint64_t seenTo_ = 0;
    bool live_ = false;
};

// The old copy as a scan reads it: one pass, in order, through a window of a
// few blocks. Past the old copy's end the window reads zeros, as the short
// last block was summed padded with zeros.
class ScanWindow {
public:
    ScanWindow(int fd, uint64_t oldSize, size_t size, StopToken stop, const std::function<void(uint64_t)>& scanned)
        : fd_(fd), oldSize_(oldSize), window_(size), stop_(stop), scanned_(scanned) {}

    // Moves the window to start at `from` (within it) and fills it: Done,
    // Stopped at a stop request, or Failed on a read error.
    Ending refill(uint64_t from);
    // The bytes from old-copy offset `offset` on, which the window holds.
    const uint8_t* bytes(uint64_t offset) const { return window_.data() + (offset - base_); }
    uint64_t offsetOf(const uint8_t* byte) const { return base_ + static_cast<uint64_t>(byte - window_.data()); }
    // Old-copy offset after the window's last byte (zeros past the old copy's end).
    uint64_t end() const { return end_; }

private:
    const int fd_;
    const uint64_t oldSize_;
    std::vector<uint8_t> window_;
    const StopToken stop_;
    const std::function<void(uint64_t)>& scanned_;
    uint64_t base_ = 0;  // old-copy offset of window_[0]
    uint64_t end_ = 0;
    uint64_t readTo_ = 0;
};

Ending ScanWindow::refill(uint64_t from) {
    const size_t keep = static_cast<size_t>(end_ - from);
    std::memmove(window_.data(), bytes(from), keep);
    base_ = from;
    size_t fill = keep;
    while (fill < window_.size() && readTo_ < oldSize_) {
        if (stop_.stopped()) return Ending::Stopped;
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>({kReadPiece, window_.size() - fill, oldSize_ - readTo_}));
        const ssize_t got = readFull(fd_, window_.data() + fill, want);
        // An error, or the file shrank under us.
        if (got != static_cast<ssize_t>(want)) return Ending::Failed;
        fill += static_cast<size_t>(got);
        readTo_ += static_cast<uint64_t>(got);
        if (scanned_) scanned_(static_cast<uint64_t>(got));
    }
    if (readTo_ == oldSize_) std::fill(window_.begin() + static_cast<std::ptrdiff_t>(fill), window_.end(), uint8_t{0});
    end_ = base_ + window_.size();
    return Ending::Done;
}

// One pass over the old copy (ScanWindow) looking for the index's blocks.
// Only the short last block may match a window running past the old copy's
// end, and only where its real bytes lie within the old copy.
class OldCopyScan {
public:
    OldCopyScan(int fd, uint64_t oldSize, const BlockIndex& index, StopToken stop,
                const std::function<void(uint64_t)>& scanned, ScanCounters& counters)
        : oldSize_(oldSize), index_(index), block_(index.blockSize), lookup_(index.blocks), stop_(stop),
          counters_(counters), budget_(strongMissBudget(oldSize, index.blockSize)),
          matchAt_(index.blocks.size(), kNotFound),
          window_(fd, oldSize, std::max<size_t>(size_t{4} * index.blockSize, kLeastWindow), stop, scanned) {
        const uint64_t tail = index.fileSize % block_;
        lastShort_ = tail != 0 ? index.blocks.size() - 1 : index.blocks.size();
        shortest_ = tail != 0 ? tail : block_;
    }

    Ending run();
    // Where each block was found in the old copy, or kNotFound.
    const std::vector<int64_t>& matches() const { return matchAt_; }

private:
    bool refill(uint64_t at);
    uint64_t scanRun(uint64_t at, uint64_t runEnd);
    bool tryMatch(uint64_t at, uint32_t weak);
    bool anyWanted(std::span<const WeakEntry> candidates, uint64_t at, uint32_t weak);
    StrongSum strongAt(uint64_t at, bool repeat);
    size_t recordMatches(std::span<const WeakEntry> candidates, uint64_t at, const StrongSum& strong);
    void noteMiss(bool repeat);
    bool fits(size_t block, uint64_t at) const { return block == lastShort_ || at + block_ <= oldSize_; }
    bool wanted(size_t block, uint64_t at) const {
        return fits(block, at) && (matchAt_[block] == kNotFound || (at == preferAt_ && block == preferBlock_));
    }
    const uint8_t* windowAt(uint64_t at) const { return window_.bytes(at); }
    bool ended() const { return failure_ != Ending::Done || counters_.gaveUp; }
    auto byteAt() const {
        return [this](uint64_t at) { return *windowAt(at); };
    }

    const uint64_t oldSize_;
    const BlockIndex& index_;
    const uint32_t block_;
    const WeakLookup lookup_;
    const StopToken stop_;
    ScanCounters& counters_;
    const uint64_t budget_;
    std::vector<int64_t> matchAt_;
    size_t lastShort_ = 0;   // the short last block, or blocks.size() when it is full
    uint64_t shortest_ = 0;  // bytes the last block needs from the old copy
    ScanWindow window_;
    Ending failure_ = Ending::Done;
    RollingSum sum_;  // of the window at the next offset to look at, while rolling_
    bool rolling_ = false;
    // Right behind a match the next block is taken even when found elsewhere
    // already, so that copies run on in both files and join into one.
    uint64_t preferAt_ = UINT64_MAX;
    size_t preferBlock_ = 0;
    // A weak sum whose blocks are all found already: no strong sum is worth taking for it.
    bool haveAllFound_ = false;
    uint32_t allFoundWeak_ = 0;
    // The last strong sum taken, whether it confirmed nothing where it was
    // last used, and the windows that repeat its bytes.
    StrongSum lastStrong_{};
    bool lastMissed_ = false;
    RepeatTracker repeats_;
};

Ending OldCopyScan::run() {
    if (index_.blocks.empty() || oldSize_ < shortest_) return Ending::Done;
    const uint64_t lastStart = oldSize_ - shortest_;
    uint64_t at = 0;
    while (at <= lastStart) {
        if (stop_.stopped()) return Ending::Stopped;
        if (at + block_ >= window_.end() && !refill(at)) return failure_;
        at = scanRun(at, std::min({lastStart + 1, window_.end() - block_, at + kReadPiece}));
        if (ended()) return failure_;
    }
    return Ending::Done;
}

// Rolls the weak sum from `at` up to `runEnd` (all within the window), going
// on from the previous run unless a match jumped. Returns where to go on:
// `runEnd`, or a block past a match.
uint64_t OldCopyScan::scanRun(uint64_t at, uint64_t runEnd) {
    if (!rolling_) sum_.reset(windowAt(at), block_);
    rolling_ = true;
    const uint8_t* byte = windowAt(at);
    const uint8_t* const last = windowAt(runEnd);
    for (;;) {
        byte = rollToCandidate(sum_, byte, last, block_, lookup_);
        if (byte == last) return runEnd;
        const uint32_t weak = sum_.value();
        const uint64_t here = window_.offsetOf(byte);
        if ((!haveAllFound_ || weak != allFoundWeak_ || here == preferAt_) && tryMatch(here, weak)) {
            rolling_ = false;
            return here + block_;
        }
        if (ended()) return runEnd;
        sum_.roll(byte[0], byte[block_]);
        ++byte;
    }
}

// A weak hit at `at`: takes the strong sum only when a block with this weak
// sum is still wanted there, and records every such block it confirms. A
// window repeating one that confirmed nothing is passed over at once: the
// blocks wanted here were wanted there too (only right behind a match may a
// block found elsewhere be wanted again).
bool OldCopyScan::tryMatch(uint64_t at, uint32_t weak) {
    const bool repeat = repeats_.repeatsUpTo(at + block_, byteAt());
    if (repeat && lastMissed_ && at != preferAt_) return false;
    const std::span<const WeakEntry> candidates = lookup_.find(weak);
    if (!anyWanted(candidates, at, weak)) {
        lastMissed_ = lastMissed_ || repeat;
        return false;
    }
    if (!repeat && stop_.stopped()) {
        failure_ = Ending::Stopped;
        return false;
    }
    const StrongSum strong = strongAt(at, repeat);
    const size_t chained = recordMatches(candidates, at, strong);
    lastMissed_ = chained == index_.blocks.size();
    if (lastMissed_) {
        noteMiss(repeat);
        return false;
    }
    preferAt_ = at + block_;
    preferBlock_ = chained + 1;
    return true;
}

// Whether a block with this weak sum is wanted at `at`; notes a weak sum
// whose blocks are all found.
bool OldCopyScan::anyWanted(std::span<const WeakEntry> candidates, uint64_t at, uint32_t weak) {
    bool allFound = true;
    bool any = false;
    for (const WeakEntry& entry : candidates) {
        allFound = allFound && matchAt_[entry.block] != kNotFound;
        any = any || wanted(entry.block, at);
    }
    if (allFound && !candidates.empty()) {
        haveAllFound_ = true;
        allFoundWeak_ = weak;
    }
    return any;
}

// The window's strong sum: the last one again where the window repeats its
// bytes, else taken afresh.
StrongSum OldCopyScan::strongAt(uint64_t at, bool repeat) {
    if (repeat) return lastStrong_;
    ++counters_.strongSums;
    lastStrong_ = strongSum(windowAt(at), block_);
    repeats_.start(at, *windowAt(at));
    return lastStrong_;
}

// Records every wanted candidate whose strong sum is `strong` as found at
// `at`; returns the one a copy goes on with (the preferred one when it is
// among them), or blocks.size() for none.
size_t OldCopyScan::recordMatches(std::span<const WeakEntry> candidates, uint64_t at, const StrongSum& strong) {
    size_t chained = index_.blocks.size();
    for (const WeakEntry& entry : candidates) {
        if (!wanted(entry.block, at) || index_.blocks[entry.block].strong != strong) continue;
        if (chained == index_.blocks.size() || entry.block == preferBlock_) chained = entry.block;
        matchAt_[entry.block] = static_cast<int64_t>(at);
    }
    return chained;
}

// A strong sum that confirmed nothing; a fresh one counts against the budget.
void OldCopyScan::noteMiss(bool repeat) {
    if (repeat) return;
    ++counters_.failedStrongSums;
    if (counters_.failedStrongSums > budget_) counters_.gaveUp = true;
}

// Moves the window on to `at`. False on a stop or a read error.
bool OldCopyScan::refill(uint64_t at) {
    // A run going on must be followed through the bytes about to leave.
    repeats_.advance(window_.end(), byteAt());
    failure_ = window_.refill(at);
    return failure_ == Ending::Done;
}

DeltaPlan planFromMatches(const BlockIndex& index, const std::vector<int64_t>& matchAt) {
    DeltaPlan plan;
    for (size_t i = 0; i < matchAt.size(); ++i) {
        const uint64_t offset = uint64_t{i} * index.blockSize;
        const uint64_t length = std::min<uint64_t>(index.blockSize, index.fileSize - offset);
        const bool found = matchAt[i] != kNotFound;
        addSegment(plan, {offset, length, found, found ? static_cast<uint64_t>(matchAt[i]) : 0});
    }
    return plan;
}

// An index as parseBlockIndex accepts it: a block size, and one block per
// block size of the file (the last one possibly short).
bool indexIsWhole(const BlockIndex& index) {
    if (index.blockSize == 0) return false;
    const uint64_t count = index.fileSize / index.blockSize + (index.fileSize % index.blockSize != 0 ? 1 : 0);
    return count == index.blocks.size() && count <= UINT32_MAX;
}

}  // namespace

uint64_t strongMissBudget(uint64_t oldSize, uint32_t blockSize) {
    constexpr uint64_t kLeastStrongMisses = 64;
    return std::max(kLeastStrongMisses, blockSize == 0 ? 0 : oldSize / blockSize);
}

Ending planDelta(const std::filesystem::path& folder, const std::filesystem::path& oldCopy, const BlockIndex& index,
                 StopToken stop, const std::function<void(uint64_t)>& scanned, DeltaPlan& out, ScanCounters* counters) {
    out = DeltaPlan{};
    const UniqueFd fd = openRegularBeneath(folder, oldCopy);
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return Ending::Failed;
    if (!indexIsWhole(index)) {
        out = wholeFilePlan(index.fileSize);
        return Ending::Done;
    }
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ScanCounters ownCounters;
    ScanCounters& count = counters != nullptr ? *counters : ownCounters;
    count = ScanCounters{};
    OldCopyScan scan(fd.get(), static_cast<uint64_t>(info.st_size), index, stop, scanned, count);
    const Ending end = scan.run();
    if (end == Ending::Done)
        out = count.gaveUp ? wholeFilePlan(index.fileSize) : planFromMatches(index, scan.matches());
    return end;
}

}  // namespace ondrel
