// The block matcher on real files: every plan is applied (copied pieces from
// the old copy, fetched ones from the new file) and must rebuild the new file
// byte for byte, with no copy reaching past the old copy's end.
#include "core/update/block_match.h"
#include "tests/support/block_index_of.h"
#include "tests/support/planted_fifo.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <utility>

namespace ondrel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A binary unit, so that offsets such as 5 * kBlock and sizes such as 32 * kMiB divide evenly: 32
// MiB is exactly 512 blocks.
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kBlock = 64 * 1024;  // blockSizeFor every file here

// The check ties kBlock to the block size the index really uses, since the offsets and fetch
// limits in the cases are multiples of kBlock. It is an EXPECT because a gtest ASSERT cannot be
// used in a function that returns a value.
BlockIndex indexOf(const std::string& bytes) {
    const BlockIndex index = blockIndexOf(bytes);
    EXPECT_EQ(index.blockSize, kBlock);
    return index;
}

// Applies `plan` and checks its shape: in order, no gaps or empty pieces,
// neighbours joined where they could be, counts that add up, copies inside
// the old copy, and the new file rebuilt exactly.
::testing::AssertionResult rebuildsExactly(const DeltaPlan& plan, const std::string& oldBytes,
                                           const std::string& newBytes) {
    // Its size doubles as the offset where the next segment must start.
    std::string rebuilt;
    uint64_t fetched = 0;
    uint64_t reused = 0;
    const DeltaSegment* previous = nullptr;
    for (const DeltaSegment& s : plan.segments) {
        // One comparison catches gaps, overlaps and segments out of order, because each segment
        // must begin where the rebuilt bytes end.
        if (s.offset != rebuilt.size() || s.length == 0) {
            return ::testing::AssertionFailure() << "segment at " << s.offset << " of " << s.length << " bytes where "
                                                 << rebuilt.size() << " was due";
        }
        // Two fetched neighbours can be joined whatever their offsets, as they already touch in
        // the new file. Two copies can be joined only if their old ranges touch too: a copy of old
        // bytes 0 to 99 followed by one from 100 must be a single segment, while one from 300 may
        // stand alone.
        if (previous && previous->fromOld == s.fromOld &&
            (!s.fromOld || previous->oldOffset + previous->length == s.oldOffset)) {
            return ::testing::AssertionFailure()
                   << "segments at " << previous->offset << " and " << s.offset << " should have been joined";
        }
        // This has to come before the append, because std::string::append cuts a range that is too
        // long down to what is there, and the overrun would show up merely as missing bytes, if at
        // all.
        if (s.fromOld && s.oldOffset + s.length > oldBytes.size()) {
            return ::testing::AssertionFailure() << "copy of " << s.length << " bytes from " << s.oldOffset
                                                 << " reads past the old copy's " << oldBytes.size();
        }
        // A copy is read at its old offset, a fetch at its offset in the new file, which equals
        // the current size of the rebuilt bytes.
        rebuilt.append(s.fromOld ? oldBytes : newBytes, s.fromOld ? s.oldOffset : s.offset, s.length);
        (s.fromOld ? reused : fetched) += s.length;
        previous = &s;
    }
    if (fetched != plan.fetchBytes || reused != plan.reusedBytes) {
        return ::testing::AssertionFailure() << "counted " << plan.fetchBytes << "/" << plan.reusedBytes
                                             << " bytes fetched/copied, segments hold " << fetched << "/" << reused;
    }
    if (rebuilt != newBytes) {
        // The form with four iterators stops at the end of the shorter string, so a rebuilt file
        // that is merely cut short reports its own length as the first difference.
        const auto diff = std::mismatch(rebuilt.begin(), rebuilt.end(), newBytes.begin(), newBytes.end());
        return ::testing::AssertionFailure() << "rebuilt " << rebuilt.size() << " bytes of " << newBytes.size()
                                             << ", first difference at " << (diff.first - rebuilt.begin());
    }
    return ::testing::AssertionSuccess();
}

// gtest builds a new fixture for each test, so the counter, stop flag and hook start fresh there.
// Within one test they carry over from one plan() call to the next.
class BlockMatch : public ::testing::Test {
protected:
    // Plans the new bytes against an old copy of `oldBytes`.
    Ending plan(const std::string& oldBytes, const std::string& newBytes, DeltaPlan& out) {
        // Each call writes to the same name, so the cases of a loop run one after another on one
        // path.
        writeFile(dir_ / "old", oldBytes);
        return planDelta(dir_.path(), "old", indexOf(newBytes), StopToken(stop_), countScanned(), out);
    }
    // The total is raised before the hook runs, so a hook can decide by the bytes counted so far.
    // The returned function holds the fixture's pointer and must not outlive it. The hook is
    // tested first because calling an empty std::function throws.
    std::function<void(uint64_t)> countScanned() {
        return [this](uint64_t bytes) {
            scanned_ += bytes;
            if (onScanned_) onScanned_();
        };
    }

    TempDir dir_;
    // Read through the StopToken given to planDelta; a test may set it beforehand or from the hook
    // while a scan is running.
    std::atomic<bool> stop_{false};
    // Sum of the byte counts reported by the scan. It is never reset by plan(), so a loop that
    // checks it per case must clear it.
    uint64_t scanned_ = 0;
    std::function<void()> onScanned_;
};

// The string is taken by value, so the erase works on a copy and the caller's base stays whole for
// the other cases.
std::string without(std::string bytes, size_t at, size_t length) {
    return bytes.erase(at, length);
}

TEST_F(BlockMatch, ChangesToALargeFileFetchLittleMoreThanWhatChanged) {
    const std::string base = randomBytes(32 * kMiB, 1);
    const std::string extra = randomBytes(3 * kMiB, 2);
    struct Case {
        const char* name;
        std::string oldBytes;
        std::string newBytes;
        uint64_t minFetch;
        uint64_t maxFetch;  // the changed bytes plus about one block per change
        size_t segments;    // 0: not checked
    };
    // The 100 changed bytes lie inside block 5, so blocks 0 to 4 are copied, block 5 is fetched
    // and the rest is copied: three segments.
    std::string changed = base;
    changed.replace(5 * kBlock + 100, 100, extra, 0, 100);
    // After the removal, blocks 11 to 19 sit at positions 10 to 18, and block 10 goes back in at
    // position 19. The new order is 0-9, 11-19, 10, 20-511: four copies that cannot be joined, and
    // nothing to fetch.
    std::string moved = without(base, 10 * kBlock, kBlock);
    moved.insert(19 * kBlock, base, 10 * kBlock, kBlock);
    std::string everyBlock = base;
    // XOR with a nonzero value always changes the byte, so each of the 512 blocks differs in one
    // place and none can be reused.
    for (size_t at = 7; at < everyBlock.size(); at += kBlock) everyBlock[at] = static_cast<char>(everyBlock[at] ^ 0x5a);
    const Case cases[] = {
        {"bytes changed inside one block", base, changed, 100, kBlock, 3},
        {"100 bytes inserted near the start", base, base.substr(0, 1000) + extra.substr(0, 100) + base.substr(1000),
         100, 100 + kBlock, 2},
        {"100 bytes deleted", base, without(base, 3 * kBlock + 10, 100), 0, kBlock, 3},
        {"a block moved", base, moved, 0, 0, 4},
        {"truncated inside a block", base, base.substr(0, 20 * kMiB + 12345), 12345, 12345, 2},
        {"grown at the end", base, base + extra, 3 * kMiB, 3 * kMiB, 2},
        {"every block changed", base, everyBlock, everyBlock.size(), everyBlock.size(), 1},
        {"old copy empty", "", base, base.size(), base.size(), 1},
        {"old copy identical", base, base, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scanned_ = 0;
        DeltaPlan out;
        ASSERT_EQ(plan(c.oldBytes, c.newBytes, out), Ending::Done);
        EXPECT_TRUE(rebuildsExactly(out, c.oldBytes, c.newBytes));
        EXPECT_GE(out.fetchBytes, c.minFetch);
        EXPECT_LE(out.fetchBytes, c.maxFetch);
        if (c.segments != 0) {
            EXPECT_EQ(out.segments.size(), c.segments);
        }
        // However many blocks match, the old copy may be read through at most once.
        EXPECT_LE(scanned_, c.oldBytes.size());
    }
}

// The first two blocks of the new file are never in the old copy, so the result hinges on the last
// block of 1000 bytes alone.
TEST_F(BlockMatch, AShortLastBlockMatchesWhereTheOldCopyEndsWithIt) {
    const std::string newBytes = randomBytes(2 * kBlock + 1000, 3);
    const std::string tail = newBytes.substr(2 * kBlock);
    const std::string other = randomBytes(3 * kMiB, 4);
    std::string changedTail = tail;
    // Flipping one bit makes sure the last byte differs, whatever random value it had.
    changedTail.back() = static_cast<char>(changedTail.back() ^ 1);
    struct Case {
        const char* name;
        std::string oldBytes;
        bool tailCopied;
    };
    const Case cases[] = {
        {"old copy ends with the tail", other + tail, true},
        {"old copy shorter than a block ends with it", other.substr(0, 500) + tail, true},
        {"the tail followed by zeros", other + tail + std::string(5000, '\0'), true},
        {"the tail followed by one more byte", other + tail + "x", false},
        {"the tail's last byte differs", other + changedTail, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeltaPlan out;
        ASSERT_EQ(plan(c.oldBytes, newBytes, out), Ending::Done);
        EXPECT_TRUE(rebuildsExactly(out, c.oldBytes, newBytes));
        ASSERT_FALSE(out.segments.empty());
        EXPECT_EQ(out.segments.back().fromOld, c.tailCopied);
        // Fetched are the two full blocks, 131072 bytes, plus the 1000 of the tail when it was not
        // copied.
        EXPECT_EQ(out.fetchBytes, 2 * kBlock + (c.tailCopied ? 0 : 1000));
    }
}

// Windows running past the old copy's end read as zeros; a block whose own
// bytes end in zeros then has matching sums there, yet copying it would read
// bytes the old copy does not have.
TEST_F(BlockMatch, NoCopyReachesPastTheOldCopysEnd) {
    // The last 100 bytes are zeros and the old copy holds just the 65436 before them. A window
    // there, filled up with zeros, equals the block, but a copy of 65536 bytes would run 100 past
    // the end.
    std::string fullBlock = randomBytes(kBlock, 5);
    fullBlock.replace(kBlock - 100, 100, 100, '\0');
    std::string shortTail = randomBytes(1000, 6);
    shortTail.replace(800, 200, 200, '\0');
    // Fills the first block, so that the short tail becomes a second, last block. In that case the
    // old copy has 800 bytes left at offset 2000, while the block needs 1000.
    const std::string lead = randomBytes(kBlock, 7);
    struct Case {
        const char* name;
        std::string oldBytes;
        std::string newBytes;
    };
    const Case cases[] = {
        {"a full block, the last", fullBlock.substr(0, kBlock - 100), fullBlock},
        {"a full block before a short one", fullBlock.substr(0, kBlock - 100), fullBlock + shortTail},
        {"a short last block", randomBytes(2000, 8) + shortTail.substr(0, 800), lead + shortTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeltaPlan out;
        ASSERT_EQ(plan(c.oldBytes, c.newBytes, out), Ending::Done);
        EXPECT_TRUE(rebuildsExactly(out, c.oldBytes, c.newBytes));
        EXPECT_EQ(out.reusedBytes, 0u);
    }
}

// Offset 100 is no multiple of the block size, so the match depends on windows being tried at byte
// offsets and not just at block boundaries.
TEST_F(BlockMatch, AOneBlockFileIsFoundAtAnyOffset) {
    const std::string newBytes = randomBytes(kBlock, 9);
    const std::string oldBytes = randomBytes(100, 10) + newBytes + randomBytes(100, 11);
    DeltaPlan out;
    ASSERT_EQ(plan(oldBytes, newBytes, out), Ending::Done);
    EXPECT_TRUE(rebuildsExactly(out, oldBytes, newBytes));
    ASSERT_EQ(out.segments.size(), 1u);
    EXPECT_TRUE(out.segments[0].fromOld);
    EXPECT_EQ(out.segments[0].oldOffset, 100u);
}

TEST_F(BlockMatch, RepeatedZeroBlocks) {
    const std::string zeros(40 * kBlock, '\0');
    std::string oneRandom = zeros;
    oneRandom.replace(17 * kBlock, kBlock, randomBytes(kBlock, 12));
    DeltaPlan out;
    // Each block follows the previous one in the old copy, so the copies join into one.
    ASSERT_EQ(plan(zeros + std::string(5, '\0'), zeros, out), Ending::Done);
    EXPECT_TRUE(rebuildsExactly(out, zeros + std::string(5, '\0'), zeros));
    EXPECT_EQ(out.segments.size(), 1u);
    ASSERT_EQ(plan(zeros, oneRandom, out), Ending::Done);
    // Segments are not counted here, since a zero block may be copied from many places in the old
    // copy. What matters is that the random block 17 is the one block fetched.
    EXPECT_TRUE(rebuildsExactly(out, zeros, oneRandom));
    EXPECT_EQ(out.fetchBytes, kBlock);
}

// rsync's weak sum does not change when bytes x0, x1, x2 become x0 + 1,
// x1 - 2, x2 + 1: the byte sum stays, and so does the weighted one
// (L - 2(L - 1) + (L - 2) = 0).
TEST_F(BlockMatch, AWeakSumCollisionIsRefusedByTheStrongSum) {
    std::string block = randomBytes(kBlock, 13);
    // Three equal bytes in the middle of the range leave room for the +1, -2, +1 change without
    // wrapping: 40 40 40 becomes 41 3e 41 in hex, and both add up to c0.
    block.replace(1000, 3, 3, '\x40');
    std::string twin = block;
    twin[1000] = '\x41';
    twin[1001] = '\x3e';
    twin[1002] = '\x41';
    const auto* a = reinterpret_cast<const uint8_t*>(block.data());
    const auto* b = reinterpret_cast<const uint8_t*>(twin.data());
    // Guards the premise: if the weak sums differed, the twin would be passed over without the
    // strong sum being put to the test.
    ASSERT_EQ(weakSum(a, kBlock), weakSum(b, kBlock));
    ASSERT_NE(block, twin);
    const std::string next = randomBytes(kBlock, 14);
    const std::string oldBytes = randomBytes(37, 15) + twin + next;
    DeltaPlan out;
    ASSERT_EQ(plan(oldBytes, block + next, out), Ending::Done);
    EXPECT_TRUE(rebuildsExactly(out, oldBytes, block + next));
    ASSERT_EQ(out.segments.size(), 2u);
    EXPECT_FALSE(out.segments[0].fromOld);
    // The twin is refused and its block fetched, but the search must go on and find the block
    // behind it, at 37 + 65536 = 65573.
    EXPECT_EQ(out.segments[1].oldOffset, 37u + kBlock);
}

TEST_F(BlockMatch, AStopEndsTheScan) {
    const std::string bytes = randomBytes(32 * kMiB, 16);
    DeltaPlan out;
    // Set before the call, so the scan must end before it reports a single byte and leave the plan
    // empty.
    stop_ = true;
    EXPECT_EQ(plan(bytes, bytes, out), Ending::Stopped);
    EXPECT_EQ(scanned_, 0u);
    EXPECT_TRUE(out.segments.empty());

    stop_ = false;
    // Raises the stop from inside the scan once 1 MiB has been counted. The counter is still 0
    // from the first half, so it needs no reset.
    onScanned_ = [this] {
        if (scanned_ >= kMiB) stop_ = true;
    };
    EXPECT_EQ(plan(bytes, bytes, out), Ending::Stopped);
    EXPECT_GE(scanned_, kMiB);
    // Bounds how late a stop may be noticed: at most another 1 MiB of the 32 is read after it was
    // asked for.
    EXPECT_LE(scanned_, 2 * kMiB);
}

TEST_F(BlockMatch, OnlyARegularFileIsRead) {
    const std::string newBytes = randomBytes(2 * kBlock, 17);
    // The link case points here. The target holds exactly the new bytes, so following the link
    // would give a full match and Done; Failed shows that it was not followed.
    writeFile(dir_ / "target", newBytes);
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) { return true; }},
        {"fifo", plantFifo},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }},
        {"link to the new file",
         [this](const fs::path& p) {
             fs::create_symlink(dir_ / "target", p);
             return true;
         }},
    };
    const BlockIndex index = indexOf(newBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir_ / c.name;
        ASSERT_TRUE(c.make(path));
        DeltaPlan out;
        // Starts as the wrong answer, so a call that never sets it cannot pass the check below.
        Ending end = Ending::Done;
        // Opening a fifo for reading can block until a writer appears, so the call gets a time
        // limit and a hang becomes a failed check.
        EXPECT_TRUE(
            endsWithin(5s, path, [&] { end = planDelta(dir_.path(), c.name, index, StopToken(stop_), {}, out); }));
        EXPECT_EQ(end, Ending::Failed);
    }
}

TEST_F(BlockMatch, AnIndexThatDoesNotFitItsSizesPlansTheWholeFile) {
    const std::string bytes = randomBytes(3 * kBlock, 18);
    writeFile(dir_ / "old", bytes);
    BlockIndex index = indexOf(bytes);
    // Leaves two block sums for a file size that needs three. The old copy is identical to the new
    // file, so a fetch of all 196608 bytes can come only from the index being turned down, and the
    // outcome is still Done.
    index.blocks.pop_back();
    DeltaPlan out;
    ASSERT_EQ(planDelta(dir_.path(), "old", index, StopToken(stop_), {}, out), Ending::Done);
    EXPECT_TRUE(rebuildsExactly(out, bytes, bytes));
    EXPECT_EQ(out.fetchBytes, bytes.size());
    // A file of no bytes needs no segment at all; one of length 0 would break the rule that pieces
    // are never empty.
    EXPECT_TRUE(wholeFilePlan(0).segments.empty());
}

}  // namespace

}  // namespace ondrel
