// What searching an older copy costs on the inputs that once made it run for
// hours: an older copy padded with zeros, and a hostile index whose weak sums
// all meet such padding or the older copy's own windows. The strong sums
// taken are counted (ScanCounters), not timed; a search that runs away is
// only stopped after a while, so that a fault fails the test instead of
// hanging it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "core/update/block_match.h"
#include "tests/support/block_index_of.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kBlock = 64 * 1024;  // blockSizeFor every file here
// Each case here takes well under a second; the old search took hours.
constexpr auto kRunaway = std::chrono::seconds(30);

class BlockMatchCost : public ::testing::Test {
protected:
    // Searches an older copy holding `oldBytes` with `index`.
    Ending search(const std::string& oldBytes, const BlockIndex& index) {
        writeFile(dir_ / "old", oldBytes);
        stop_ = false;
        scanned_ = 0;
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!ended.wait_for(lock, kRunaway, [&] { return done; })) stop_ = true;
        });
        const Ending end = planDelta(
            dir_.path(), "old", index, StopToken(stop_), [this](uint64_t bytes) { scanned_ += bytes; }, plan_,
            &counters_);
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_one();
        watchdog.join();
        return end;
    }

    TempDir dir_;
    std::atomic<bool> stop_{false};
    DeltaPlan plan_;
    ScanCounters counters_;
    uint64_t scanned_ = 0;  // bytes of the older copy read
};

// The measured case: 4 MiB of data and a long zero padding in the older
// copy, the same data and one block of spaces in the new version.
TEST_F(BlockMatchCost, ZeroPaddingIsReadOnceWithoutStrongSums) {
    const std::string data = randomBytes(4 * kMiB, 1);
    const std::string oldBytes = data + std::string(28 * kMiB, '\0');
    struct Case {
        const char* name;
        std::string newBytes;
        uint64_t fetched;
    };
    const Case cases[] = {
        {"a block of spaces after the data", data + std::string(kBlock, ' '), kBlock},
        {"a block of spaces and a zero block", data + std::string(kBlock, ' ') + std::string(kBlock, '\0'), kBlock},
        {"zero blocks only", std::string(8 * kBlock, '\0'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BlockIndex index = blockIndexOf(c.newBytes);
        ASSERT_EQ(search(oldBytes, index), Ending::Done) << counters_.strongSums << " strong sums";
        EXPECT_EQ(plan_.fetchBytes, c.fetched);
        // One strong sum per block of the new file found, a few more where
        // a repeat is looked at again right behind a match.
        EXPECT_LE(counters_.strongSums, index.blocks.size() + 2);
        EXPECT_LE(counters_.failedStrongSums, 2u);
        EXPECT_FALSE(counters_.gaveUp);
        EXPECT_EQ(scanned_, oldBytes.size());
    }
}

// An index claiming that every block has the weak sum of a zero window:
// every offset of the padding is a weak hit, yet a run of one byte value is
// one candidate, hashed once.
TEST_F(BlockMatchCost, AHostileIndexOnZeroPaddingTakesOneStrongSum) {
    const std::string oldBytes = randomBytes(4 * kMiB, 2) + std::string(28 * kMiB, '\0') + randomBytes(kMiB, 3);
    const std::string zeros(kBlock, '\0');
    const uint32_t zeroWeak = weakSum(reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size());
    BlockIndex index = blockIndexOf(randomBytes(16 * kMiB, 4));
    for (BlockSums& block : index.blocks) block.weak = zeroWeak;
    ASSERT_EQ(search(oldBytes, index), Ending::Done) << counters_.strongSums << " strong sums";
    EXPECT_EQ(counters_.strongSums, 1u);
    EXPECT_EQ(plan_.fetchBytes, index.fileSize);
}

// An index whose weak sums are those of windows the older copy really
// holds, with wrong strong sums: each is a miss, and after the budget the
// search gives up and plans the whole file.
TEST_F(BlockMatchCost, MissesBeyondTheBudgetGiveUp) {
    const std::string oldBytes = randomBytes(4 * kMiB, 5);
    const uint64_t budget = strongMissBudget(oldBytes.size(), kBlock);
    ASSERT_EQ(budget, 64u);
    BlockIndex index = blockIndexOf(randomBytes(2 * budget * kBlock, 6));
    ASSERT_GT(index.blocks.size(), budget);
    for (size_t i = 0; i < index.blocks.size(); ++i) {
        const size_t at = 1000 + i * 30000;
        ASSERT_LE(at + kBlock, oldBytes.size());
        index.blocks[i].weak = weakSum(reinterpret_cast<const uint8_t*>(oldBytes.data()) + at, kBlock);
    }
    ASSERT_EQ(search(oldBytes, index), Ending::Done) << counters_.strongSums << " strong sums";
    EXPECT_TRUE(counters_.gaveUp);
    EXPECT_EQ(counters_.failedStrongSums, budget + 1);
    EXPECT_EQ(counters_.strongSums, budget + 1);
    ASSERT_EQ(plan_.segments.size(), 1u);
    EXPECT_EQ(plan_.fetchBytes, index.fileSize);
}

// Misses within the budget change nothing: the blocks that are there are found.
TEST_F(BlockMatchCost, MissesWithinTheBudgetStillFindTheRest) {
    const std::string oldBytes = randomBytes(4 * kMiB, 7);
    const std::string newBytes = oldBytes.substr(0, 2 * kMiB) + randomBytes(kBlock, 8);
    BlockIndex index = blockIndexOf(newBytes);
    const uint32_t realWeak = index.blocks.back().weak;
    ASSERT_EQ(search(oldBytes, index), Ending::Done);
    EXPECT_EQ(plan_.fetchBytes, kBlock);
    // The new last block claims the weak sum of another window of the older copy.
    index.blocks.back().weak = weakSum(reinterpret_cast<const uint8_t*>(oldBytes.data()) + 3 * kMiB + 5, kBlock);
    ASSERT_NE(index.blocks.back().weak, realWeak);
    ASSERT_EQ(search(oldBytes, index), Ending::Done);
    EXPECT_EQ(counters_.failedStrongSums, 1u);
    EXPECT_FALSE(counters_.gaveUp);
    EXPECT_EQ(plan_.fetchBytes, kBlock);
    EXPECT_EQ(plan_.reusedBytes, 2 * kMiB);
}

}  // namespace

}  // namespace ondrel
