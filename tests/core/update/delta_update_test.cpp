// Updates of a large file from its older copy, through the controller as the
// window drives it: verification scans the older copy against the block index
// the server publishes, the run copies what it can and fetches the rest as
// ranges. Every case ends byte-exact; doubts end in a whole-file download.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/update/verification.h"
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

// An older copy reached through a folder link inside the game folder lies
// outside it: it is never read, so no range the run asks for tells the
// server which of its blocks matched. The file is offered whole.
TEST_F(DeltaUpdateTest, AnOlderCopyBehindAFolderLinkIsNeverRead) {
    struct Case {
        const char* name;
        std::string link;      // the folder link in the game folder, to `outside`
        std::string previous;  // the entry's previous path; empty: none
        std::string path;      // the entry's path
    };
    const Case cases[] = {
        {"the file's own folder is a link", "data", "", kRel},
        {"its previous path runs through a link", "old", "old/level.pak", "new/level.pak"},
    };
    const std::string old = randomBytes(kOld, 1);
    const std::string now = changedBlock(old);
    const TempDir outside;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        writeFile(outside / "level.pak", old);
        std::filesystem::create_directories(game);
        std::filesystem::create_directory_symlink(outside.path(), game / c.link);
        GameManifest m = makeGame({{c.path, now}});
        m.files[0].blocks = "idx/" + sha256Hex(now);
        m.files[0].previous = c.previous;
        server.answer("/api/blocks/" + m.files[0].blocks, Answer::text(blockIndexBytesOf(now)));
        server.answer("/api/manifest", Answer::text(manifestJson(m)));
        EXPECT_EQ(offered(), now.size()) << "a delta was planned from the file outside";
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

// The bar of a delta that falls back to the whole file: the offer grows by
// what the fallback costs, so what came never passes what is offered, and
// at the end the two meet. Sampled from the window's snapshot while the
// update runs at 16 MiB/s (a quarter of a second for the file).
TEST_F(DeltaUpdateTest, ProgressOfADeltaThatFallsBackNeverPassesTheOffer) {
    struct Fallback {
        const char* name;
        std::function<void()> before;  // after the offer, before the update
    };
    const std::vector<Fallback> cases = {
        {"a server that ignores ranges", [this] { server.queue(downloadPath(kRel), Answer().ignoringRanges()); }},
        {"a range refused with 416", [this] { server.queue(downloadPath(kRel), Answer::withStatus(416)); }},
        {"an older copy changed after the check", [this] { writeFile(game / kRel, randomBytes(kOld, 9)); }},
    };
    const std::string old = randomBytes(kOld, 1);
    for (const Fallback& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        publish(old, changedBlock(old));
        ASSERT_LT(offered(), kOld / 4);
        c.before();
        server.setRateLimit(16u << 20);
        controller().startDownload();
        int64_t mostPast = INT64_MIN;
        LauncherView last;
        for (int i = 0; i < 5000; ++i) {
            const LauncherView v = controller().snapshot();
            if (v.state != LauncherState::Downloading && v.state != LauncherState::NeedsDownload) break;
            if (v.state == LauncherState::Downloading) {
                mostPast = std::max(mostPast, static_cast<int64_t>(v.downloadedBytes - v.pendingBytes));
                last = v;
            }
            std::this_thread::sleep_for(1ms);
        }
        server.setRateLimit(0);
        ASSERT_EQ(settle(controller()), LauncherState::Ready) << messageOf(controller());
        EXPECT_EQ(onDisk(), newBytes);
        EXPECT_LE(mostPast, 0);  // never past 100 %
        // The file came whole: the offer grew to cover it.
        EXPECT_GE(last.pendingBytes, kOld);
    }
}

// A partial file left by an update to an earlier release (paused, then a
// newer one came out) is checked block by block against the new index
// before it is trusted: its good prefix is kept, the rest comes from the
// older copy, instead of a resume whose digest fails and a whole download.
TEST_F(DeltaUpdateTest, StalePartialFileKeepsOnlyItsGoodPrefix) {
    const std::string old = randomBytes(kOld, 1);
    const std::string fresh = changedBlock(old);
    // The earlier release differed from this one in the block at 2.5 MiB;
    // its update had reached 3 MiB when it was paused.
    std::string earlier = fresh;
    for (size_t i = 0; i < 1000; ++i) earlier[40 * kBlock + 10 + i] = static_cast<char>(~earlier[40 * kBlock + 10 + i]);
    publish(old, fresh);
    writeFile(partOf(game / kRel), earlier.substr(0, 48 * kBlock));
    offered();
    ASSERT_EQ(update(), LauncherState::Ready) << messageOf(controller());
    EXPECT_EQ(onDisk(), fresh);
    EXPECT_LE(fetched(), 2 * kBlock);  // at most the changed block again; none of the file whole
    EXPECT_FALSE(fileExists(partOf(game / kRel)));
}

// Many changed files: their block indexes are fetched side by side on the
// connections the transfers use, not one after another on a new connection
// each.
TEST_F(DeltaUpdateTest, IndexesAreFetchedSideBySideOnSharedConnections) {
    constexpr int kFiles = 24;
    constexpr size_t kSize = 4 * kBlock;
    GameManifest m;
    m.slug = "demo";
    m.name = "Demo";
    for (int i = 0; i < kFiles; ++i) {
        const std::string rel = "pak/" + std::to_string(i) + ".pak";
        const std::string older = randomBytes(kSize, 100 + i);
        std::string fresh = older;
        fresh[kBlock + 7] = static_cast<char>(~fresh[kBlock + 7]);
        writeFile(game / rel, older);
        FileEntry entry = serve(rel, fresh);
        entry.blocks = "idx/" + entry.sha256;
        server.answer("/api/blocks/" + entry.blocks, Answer::text(blockIndexBytesOf(fresh)));
        m.files.push_back(entry);
        m.totalSize += kSize;
    }
    server.answer("/api/manifest", Answer::text(manifestJson(m)));
    offered();
    std::set<int> connections;
    int mostOpen = 0;
    int indexes = 0;
    for (const ServedRequest& r : server.settledRequests()) {
        if (r.path.rfind("/api/blocks/", 0) != 0) continue;
        ++indexes;
        connections.insert(r.connection);
        mostOpen = std::max(mostOpen, r.openWhenAnswered);
    }
    EXPECT_EQ(indexes, kFiles);
    EXPECT_LE(connections.size(), 16u) << "indexes on " << connections.size() << " connections";
    EXPECT_GT(mostOpen, 1);  // side by side
    ASSERT_EQ(update(), LauncherState::Ready) << messageOf(controller());
    for (const FileEntry& f : m.files) EXPECT_EQ(sha256Hex(readFile(game / f.path)), f.sha256) << f.path;
}

}  // namespace

}  // namespace ondrel
