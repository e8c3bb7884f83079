// Updates of a large file from its older copy, through the controller as the
// window drives it: verification scans the older copy against the block index
// the server publishes, the run copies what it can and fetches the rest as
// ranges. Every case ends byte-exact; doubts end in a whole-file download.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/verification.h"
#include "storage/block_index.h"
#include "tests/core/download_fixture.h"
#include "tests/support/block_index_of.h"
#include "tests/support/launcher_wait.h"

namespace ondrel {

namespace {

using namespace std::chrono_literals;

constexpr size_t kOld = 4u << 20;  // 64 blocks of 64 KiB
constexpr uint64_t kBlock = 64u << 10;
const std::string kRel = "data/level.pak";

std::string changedBlock(std::string s) {
    for (size_t i = 0; i < 300; ++i) s[1000000 + i] = static_cast<char>(~s[1000000 + i]);
    return s;
}
std::string inserted(std::string s) {
    return s.insert(5000, randomBytes(100, 7));
}
std::string deleted(std::string s) {
    return s.erase(5000, 100);
}
std::string grown(std::string s) {
    return s + randomBytes(200000, 8);
}
std::string truncated(std::string s) {
    return s.substr(0, s.size() - 300000);
}

class DeltaUpdateTest : public DownloadFixture {
protected:
    // A new start for the next case of a table: no controller, no game folder.
    void startOver() {
        launcherOwner.reset();
        std::filesystem::remove_all(game);
    }

    // Installs `oldContent` as the older copy, then publishes `newContent`
    // with `index` as its block index (its own when empty).
    void publish(const std::string& oldContent, const std::string& newContent, std::string index = {}) {
        writeFile(game / kRel, oldContent);
        newBytes = newContent;
        indexBytes = index.empty() ? blockIndexBytesOf(newContent) : index;
        GameManifest m = makeGame({{kRel, newContent}});
        m.files[0].blocks = "idx/" + sha256Hex(newContent);
        server.answer("/api/blocks/" + m.files[0].blocks, Answer::text(indexBytes));
        server.answer("/api/manifest", Answer::text(manifestJson(m)));
    }

    // Start-up to "Обновить": the bytes the window offers to download.
    uint64_t offered() {
        controller().autoStart();
        EXPECT_EQ(settle(controller()), LauncherState::NeedsDownload) << messageOf(controller());
        return controller().snapshot().pendingBytes;
    }

    LauncherState update() {
        controller().startDownload();
        return settle(controller());
    }

    uint64_t fetched() const { return server.bytesSent(downloadPath(kRel)); }
    std::string onDisk() const { return readFile(game / kRel); }

    std::string newBytes;
    std::string indexBytes;
};

struct Change {
    const char* name;
    std::function<std::string(std::string)> apply;
    uint64_t mostFetched;  // bytes of the file the update may fetch
};

TEST_F(DeltaUpdateTest, FetchesOnlyWhatTheOlderCopyLacks) {
    const std::vector<Change> cases = {
        {"300 bytes changed in one block", changedBlock, 2 * kBlock},
        {"100 bytes inserted near the start", inserted, 2 * kBlock},
        {"100 bytes deleted near the start", deleted, 2 * kBlock},
        {"grown by 200000 bytes", grown, 200000 + kBlock},
        {"cut by 300000 bytes", truncated, kBlock},
    };
    const std::string old = randomBytes(kOld, 1);
    for (const Change& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        publish(old, c.apply(old));
        const uint64_t shown = offered();
        const uint64_t before = fetched();
        ASSERT_EQ(update(), LauncherState::Ready) << messageOf(controller());
        EXPECT_EQ(onDisk(), newBytes);
        const uint64_t got = fetched() - before;
        EXPECT_LE(got, c.mostFetched);
        EXPECT_GT(got, 0u);
        // What the window offered is what really came: the index and the ranges.
        EXPECT_EQ(shown, got + indexBytes.size());
        EXPECT_FALSE(fileExists(partOf(game / kRel)));
    }
}

TEST_F(DeltaUpdateTest, TheScanIsVerificationProgressAndItsPlanTheBytesOffered) {
    const std::string old = randomBytes(kOld, 1);
    publish(old, inserted(old));  // another size: found changed without hashing
    GameManifest m = makeGame({{kRel, newBytes}});
    m.files[0].blocks = "idx/" + sha256Hex(newBytes);
    const VerificationResult result =
        verifyInstallation({game, m, false, server.url()}, progress, StopToken(stopFlag), hooks);
    ASSERT_EQ(result.deltas.count(kRel), 1u);
    const FileDelta& delta = result.deltas.at(kRel);
    EXPECT_EQ(delta.plan.fetchBytes + delta.plan.reusedBytes, newBytes.size());
    EXPECT_LE(delta.plan.fetchBytes, 2 * kBlock);
    EXPECT_EQ(result.failingBytes, delta.indexBytes + delta.plan.fetchBytes);
    const ProgressSink::Counters counters = progress.read();
    EXPECT_EQ(counters.bytesToHash, old.size());
    EXPECT_EQ(counters.bytesHashed, old.size());
    EXPECT_EQ(readFile(game / kRel), old);
}

TEST_F(DeltaUpdateTest, NothingInCommonIsFetchedWholeInOneRequest) {
    publish(randomBytes(kOld, 1), randomBytes(kOld, 2));
    EXPECT_EQ(offered(), kOld);
    ASSERT_EQ(update(), LauncherState::Ready) << messageOf(controller());
    EXPECT_EQ(onDisk(), newBytes);
    EXPECT_EQ(server.requestCount(downloadPath(kRel)), 1u);
}

struct Doubt {
    const char* name;
    // A fault set up on the server after publishing.
    std::function<void(TestServer&)> before;
    std::string index;  // served instead of the file's own, when set
    bool wholeFile;     // the delta is given up: the file comes whole
};

TEST_F(DeltaUpdateTest, DoubtfulDeltasEndByteExact) {
    const std::string old = randomBytes(kOld, 1);
    const std::string fresh = changedBlock(old);
    std::string wrongFile = blockIndexBytesOf(grown(old));
    // Well formed but wrong: block 0's strong sum damaged (block 0 is fetched,
    // the file still comes right), or block 1 said to hold block 0's bytes
    // (the assembled file is wrong, its digest tells).
    constexpr size_t kFirstRecord = kBlockIndexHeaderBytes;
    std::string damaged = blockIndexBytesOf(fresh);
    damaged[kFirstRecord + 5] = static_cast<char>(damaged[kFirstRecord + 5] ^ 1);
    std::string misleading = blockIndexBytesOf(fresh);
    misleading.replace(kFirstRecord + kBlockRecordBytes, kBlockRecordBytes,
                       misleading.substr(kFirstRecord, kBlockRecordBytes));
    const auto onFile = [](Answer f) { return [f](TestServer& s) { s.queue(downloadPath(kRel), f); }; };
    const std::vector<Doubt> cases = {
        {"an index that is not one", [](TestServer&) {}, "ONDRBLK2 but nothing else", true},
        {"the index of another file", [](TestServer&) {}, wrongFile, true},
        {"a server that ignores ranges", onFile(Answer().ignoringRanges()), {}, true},
        {"a range refused with 416", onFile(Answer::withStatus(416)), {}, true},
        {"a cut during a range", onFile(Answer().cut(20000)), {}, false},
        {"a corrupt byte in a range", onFile(Answer().corrupt(1000100)), {}, true},
        {"a damaged strong sum", [](TestServer&) {}, damaged, false},
        {"an index that matches wrongly", [](TestServer&) {}, misleading, true},
    };
    for (const Doubt& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        publish(old, fresh, c.index);
        c.before(server);
        offered();
        const uint64_t before = fetched();
        ASSERT_EQ(update(), LauncherState::Ready) << messageOf(controller());
        EXPECT_EQ(onDisk(), fresh);
        const uint64_t got = fetched() - before;
        if (c.wholeFile) {
            EXPECT_GE(got, fresh.size());
        } else {
            EXPECT_LT(got, fresh.size() / 4);
        }
    }
}

TEST_F(DeltaUpdateTest, OlderCopyChangedAfterTheScanFallsBackToTheWholeFile) {
    const std::string old = randomBytes(kOld, 1);
    publish(old, inserted(old));
    offered();
    // Another program rewrote the older copy between the check and the update.
    writeFile(game / kRel, old.substr(0, 100000));
    ASSERT_EQ(update(), LauncherState::Ready) << messageOf(controller());
    EXPECT_EQ(onDisk(), newBytes);
}

TEST_F(DeltaUpdateTest, MissingIndexMeansTheWholeFile) {
    const std::string old = randomBytes(kOld, 1);
    publish(old, changedBlock(old));
    server.answer("/api/blocks/idx/" + sha256Hex(newBytes), Answer::text("not here", 404));
    EXPECT_EQ(offered(), newBytes.size());
    ASSERT_EQ(update(), LauncherState::Ready) << messageOf(controller());
    EXPECT_EQ(onDisk(), newBytes);
}

TEST_F(DeltaUpdateTest, PauseThenContinueGoesOnFromThePartialFile) {
    const std::string old = randomBytes(kOld, 1);
    // Two far apart changes: the update copies, fetches, copies, fetches.
    std::string fresh = inserted(old);
    for (size_t i = 0; i < 5000; ++i) fresh[3000000 + i] = static_cast<char>(~fresh[3000000 + i]);
    publish(old, fresh);
    offered();
    server.setRateLimit(64 << 10);
    controller().startDownload();
    ASSERT_TRUE(waitFor([&] { return fetched() > 40000; }));
    controller().pause();
    EXPECT_EQ(settle(controller()), LauncherState::NeedsDownload);
    EXPECT_TRUE(fileExists(partOf(game / kRel)));
    EXPECT_EQ(onDisk(), old);  // the older copy stays until the new one is whole
    server.setRateLimit(0);
    ASSERT_EQ(update(), LauncherState::Ready) << messageOf(controller());
    EXPECT_EQ(onDisk(), fresh);
    // Bytes already in the partial file were not asked for again.
    // (A little more may have been on its way when the pause came.)
    EXPECT_LE(fetched(), 3 * kBlock);
}

}  // namespace

}  // namespace ondrel
