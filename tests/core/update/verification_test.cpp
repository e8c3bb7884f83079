// Local verification on real game folders: what is trusted from the digest
// cache, what is read, what the download run is told to fetch; and the
// controller's recheck that runs it on the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/controller/launcher.h"
#include "core/update/verification.h"
#include "storage/digest_cache.h"
#include "storage/install_layout.h"
#include "storage/sha256.h"
#include "tests/support/closed_port.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/manifest_json.h"
#include "tests/support/planted_fifo.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/unchecked_hooks.h"

namespace ondrel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::map<std::string, DigestEntry> cacheIn(const fs::path& folder) {
    DigestCache cache;
    cache.statePath = folder / kDigestCacheName;
    cache.load();
    return cache.entries;
}

std::vector<std::string> keysOf(const std::map<std::string, DigestEntry>& entries) {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : entries) keys.push_back(key);
    return keys;
}

std::vector<uint64_t> everyIndex(size_t count) {
    std::vector<uint64_t> list;
    for (uint64_t i = 0; i < count; ++i) list.push_back(i);
    return list;
}

class Verification : public ::testing::Test {
protected:
    PrivateHome root;
    const fs::path game = root / "games" / "demo";
    GameManifest manifest;
    ProgressSink progress;
    std::atomic<bool> stopFlag{false};
    VerificationResult result;

    std::mutex spaceMutex;
    std::vector<fs::path> spaceQueries;
    std::optional<uint64_t> spaceAnswer = 987654321;
    LauncherHooks hooks = uncheckedHooks();

    void SetUp() override {
        hooks.availableSpace = [this](const fs::path& path) {
            std::lock_guard<std::mutex> lock(spaceMutex);
            spaceQueries.push_back(path);
            return spaceAnswer;
        };
        manifest.slug = "demo";
        manifest.name = "Demo";
    }

    // A controller whose start-up fetches `manifest` from a test server
    // and verifies the game folder under root/games.
    std::unique_ptr<Launcher> makeController(TestServer& server) {
        server.answer(kManifestPath, Answer::text(manifestJson(manifest)));
        Settings settings;
        settings.serverUrl = server.url();
        settings.installDir = root / "games";
        return std::make_unique<Launcher>(settings, hooks);
    }
    std::unique_ptr<Launcher> startController(TestServer& server) {
        auto launcher = makeController(server);
        launcher->autoStart();
        settle(*launcher);
        return launcher;
    }

    uint64_t hashed() const { return progress.read().bytesHashed; }
    uint64_t toHash() const { return progress.read().bytesToHash; }
    bool ready() const { return result.ending != Ending::Stopped && result.failing.empty(); }

    // Adds a file to the manifest and, unless `onDisk` is false, to the game folder.
    void addFile(const std::string& path, const std::string& contents, bool onDisk = true) {
        manifest.files.push_back({path, contents.size(), sha256Hex(contents)});
        manifest.totalSize += contents.size();
        if (onDisk) writeFile(game / path, contents);
    }

    void addStandardGame() {
        addFile("bin/demo", std::string(4096, 'x'));
        addFile("data/level1.pak", std::string(70000, 'a'));
        addFile("data/level2.pak", "second level");
        addFile("readme.txt", "hello");
        addFile("sounds/Звук.ogg", std::string(1234, 's'));
    }

    void verify(bool force = false) { verifyAt(game, force); }
    void verifyAt(const fs::path& folder, bool force = false) {
        result = verifyInstallation({folder, manifest, force}, progress, StopToken(stopFlag), hooks);
    }
};

TEST_F(Verification, CachedFilesAreTrustedWithoutBeingRead) {
    addStandardGame();
    verify();
    ASSERT_TRUE(ready());
    EXPECT_EQ(toHash(), manifest.totalSize);
    EXPECT_EQ(hashed(), manifest.totalSize);
    EXPECT_EQ(cacheIn(game).size(), manifest.files.size());

    // Same size and modification time, other contents: only reading would notice.
    const fs::path changed = game / "data/level1.pak";
    const fs::file_time_type when = fs::last_write_time(changed);
    writeFile(changed, std::string(70000, 'b'));
    fs::last_write_time(changed, when);

    verify();
    EXPECT_TRUE(ready());
    EXPECT_EQ(toHash(), 0u);
    EXPECT_EQ(hashed(), 0u);
    EXPECT_TRUE(result.failing.empty());
    EXPECT_EQ(result.failingBytes, 0u);
    EXPECT_TRUE(result.installed);
}

TEST_F(Verification, CachedOlderVersionIsChangedWithoutBeingRead) {
    addStandardGame();
    verify();
    ASSERT_TRUE(ready());
    // A new version of the game lists other bytes of the same size: the cache
    // knows the file in place is the older one.
    manifest.files[1].sha256 = sha256Hex(std::string(70000, 'n'));
    verify();
    EXPECT_EQ(toHash(), 0u);
    EXPECT_EQ(hashed(), 0u);
    EXPECT_EQ(result.failing, std::vector<uint64_t>{1});
    EXPECT_EQ(result.failingBytes, 70000u);
    // Once the file on disk is touched the cache no longer speaks for it.
    fs::last_write_time(game / "data/level1.pak",
                        fs::last_write_time(game / "data/level1.pak") + std::chrono::seconds(5));
    verify();
    EXPECT_EQ(toHash(), 70000u);
    EXPECT_EQ(result.failing, std::vector<uint64_t>{1});
}

TEST_F(Verification, OneMissingFileIsTheWholeList) {
    addStandardGame();
    fs::remove(game / "data/level2.pak");

    verify();
    EXPECT_EQ(result.ending, Ending::Done);
    EXPECT_EQ(result.failing, std::vector<uint64_t>{2});
    EXPECT_EQ(result.failingBytes, manifest.files[2].size);
    EXPECT_TRUE(result.installed);
    EXPECT_EQ(result.freeSpace, 987654321u);
    // The missing file was never read; the others were.
    EXPECT_EQ(toHash(), manifest.totalSize - manifest.files[2].size);
    EXPECT_EQ(keysOf(cacheIn(game)),
              (std::vector<std::string>{"bin/demo", "data/level1.pak", "readme.txt", "sounds/Звук.ogg"}));
}

TEST_F(Verification, MissingGameFolderIsCreatedWithAnEmptyCache) {
    addFile("bin/demo", "program", false);
    addFile("data.pak", "data", false);
    ASSERT_FALSE(fs::exists(game));

    verify();
    EXPECT_FALSE(result.installed);
    EXPECT_EQ(result.failing, everyIndex(2));
    EXPECT_EQ(result.failingBytes, manifest.totalSize);
    EXPECT_TRUE(fs::is_directory(game));
    EXPECT_TRUE(fs::is_regular_file(game / ".ondrel_state"));
    EXPECT_EQ(fs::file_size(game / ".ondrel_state"), 0u);
    // Measured at the folder that now exists.
    ASSERT_EQ(spaceQueries.size(), 1u);
    EXPECT_EQ(spaceQueries[0], game);
    EXPECT_EQ(result.freeSpace, 987654321u);
}

TEST_F(Verification, ChangedModificationTimeIsHashedOnceThenTrustedAgain) {
    addStandardGame();
    verify();
    ASSERT_TRUE(ready());

    const fs::path touched = game / "data/level1.pak";
    fs::last_write_time(touched, fs::last_write_time(touched) + 3600s);
    verify();
    EXPECT_TRUE(ready());
    EXPECT_EQ(toHash(), 70000u);
    EXPECT_EQ(hashed(), 70000u);
    const auto entries = cacheIn(game);
    ASSERT_EQ(entries.count("data/level1.pak"), 1u);
    EXPECT_EQ(entries.at("data/level1.pak").mtime, mtimeTicks(touched));
    EXPECT_NE(entries.at("data/level1.pak").mtime, 0);

    verify();
    EXPECT_TRUE(ready());
    EXPECT_EQ(toHash(), 0u);
}

TEST_F(Verification, ForceHashesEveryFileAndRewritesTheCache) {
    addStandardGame();
    // A cache with an entry for a file the game no longer has and a wrong one.
    DigestCache old;
    old.statePath = game / kDigestCacheName;
    old.entries["gone.bin"] = {3, 1, std::string(64, 'c')};
    old.entries["readme.txt"] = {5, 1, std::string(64, 'd')};
    old.save();

    verify(true);
    EXPECT_TRUE(ready());
    EXPECT_EQ(toHash(), manifest.totalSize);
    EXPECT_EQ(hashed(), manifest.totalSize);
    const auto entries = cacheIn(game);
    ASSERT_EQ(entries.size(), manifest.files.size());
    for (const FileEntry& file : manifest.files) {
        SCOPED_TRACE(file.path);
        ASSERT_EQ(entries.count(file.path), 1u);
        EXPECT_EQ(entries.at(file.path).size, file.size);
        EXPECT_EQ(entries.at(file.path).sha256, file.sha256);
        EXPECT_EQ(entries.at(file.path).mtime, mtimeTicks(game / file.path));
    }
}

TEST_F(Verification, ForceFindsDamageTheCacheWouldHide) {
    addStandardGame();
    verify();
    const fs::path damaged = game / "bin/demo";
    const fs::file_time_type when = fs::last_write_time(damaged);
    writeFile(damaged, std::string(4095, 'x') + "y");
    fs::last_write_time(damaged, when);

    verify(true);
    EXPECT_TRUE(result.installed);
    EXPECT_EQ(result.failing, std::vector<uint64_t>{0});
    EXPECT_EQ(result.failingBytes, 4096u);
    EXPECT_EQ(cacheIn(game).count("bin/demo"), 0u);
}

TEST_F(Verification, DifferentContentsFailAndOldRecordsStayUntouched) {
    addStandardGame();
    DigestCache old;
    old.statePath = game / kDigestCacheName;
    old.entries["gone.bin"] = {3, 11, std::string(64, 'c')};
    old.entries["readme.txt"] = {5, 12, sha256Hex("hello")};  // time no longer fits
    old.save();
    writeFile(game / "readme.txt", "HELLO");

    verify();
    EXPECT_EQ(result.failing, std::vector<uint64_t>{3});
    EXPECT_TRUE(result.installed);
    const auto entries = cacheIn(game);
    EXPECT_EQ(entries.at("gone.bin").mtime, 11);
    EXPECT_EQ(entries.at("readme.txt").mtime, 12);
    EXPECT_EQ(entries.at("readme.txt").sha256, sha256Hex("hello"));
}

// A link is never followed, even to a good copy inside the game folder: the
// download run puts the file itself in its place.
TEST_F(Verification, WrongKindsOfEntryFailAndLinksAreNotFollowed) {
    addFile("real.bin", "linked contents");
    // Zero sizes with the empty file's digest: only the file type can make these fail.
    addFile("folder.bin", "", false);
    addFile("dangling.bin", "", false);
    addFile("linked.bin", "linked contents", false);
    addFile("short.bin", "twelve bytes");
    fs::create_directories(game / "folder.bin");
    fs::create_symlink(game / "nowhere", game / "dangling.bin");
    fs::create_symlink("real.bin", game / "linked.bin");
    writeFile(game / "short.bin", "eleven byte");

    verify();
    EXPECT_TRUE(result.installed);
    // Only the real file passes; the folder, both links and the short file fail.
    EXPECT_EQ(result.failing, (std::vector<uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(keysOf(cacheIn(game)), (std::vector<std::string>{"real.bin"}));
    // The short file was turned away by its size without being read.
    EXPECT_EQ(toHash(), std::string("linked contents").size());
}

// A FIFO, or a link to a good copy outside the game folder, planted in place
// of a game file: neither blocks nor is followed, neither is trusted (with or
// without the cache), and the link's target stays as it was.
TEST_F(Verification, PlantedFifoOrLinkIsNeitherReadNorTrusted) {
    const std::string contents(3000, 'g');
    addFile("data/fifo.pak", contents, false);
    addFile("data/link.pak", contents, false);
    addFile("ok.bin", "fine");
    const fs::path outside = root / "outside.pak";
    writeFile(outside, contents);
    ASSERT_TRUE(plantFifo(game / "data/fifo.pak"));
    fs::create_symlink(outside, game / "data/link.pak");
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        EXPECT_TRUE(endsWithin(5s, game / "data/fifo.pak", [&] { verify(force); }));
        EXPECT_EQ(result.ending, Ending::Done);
        EXPECT_EQ(result.failing, (std::vector<uint64_t>{0, 1}));
        EXPECT_EQ(keysOf(cacheIn(game)), (std::vector<std::string>{"ok.bin"}));
        EXPECT_EQ(readFile(outside), contents);
    }
}

TEST_F(Verification, ExtraAndPartialFilesAreIgnored) {
    addStandardGame();
    writeFile(game / "extra.dat", "not in the manifest");
    writeFile(game / "data/level3.pak.part", "half a file");
    writeFile(game / "saves/slot1", "the player's save");

    verify();
    EXPECT_TRUE(ready());
    EXPECT_EQ(toHash(), manifest.totalSize);
    EXPECT_EQ(cacheIn(game).size(), manifest.files.size());
    EXPECT_EQ(readFile(game / "extra.dat"), "not in the manifest");
    EXPECT_EQ(readFile(game / "data/level3.pak.part"), "half a file");
    EXPECT_EQ(readFile(game / "saves/slot1"), "the player's save");
}

TEST_F(Verification, EmptyFileListIsReadyWithoutInstallation) {
    verify();
    EXPECT_TRUE(ready());
    EXPECT_FALSE(result.installed);
    EXPECT_EQ(result.failingBytes, 0u);
}

TEST_F(Verification, StopDuringHashingAnswersNothing) {
    addStandardGame();
    stopFlag = true;

    verify();
    EXPECT_EQ(result.ending, Ending::Stopped);
    EXPECT_TRUE(result.failing.empty());
    EXPECT_FALSE(fs::exists(game / ".ondrel_state"));
    EXPECT_TRUE(spaceQueries.empty());
}

// A write into a file while it is hashed: its first megabyte, already read,
// changes. The digest read matches the manifest, but the bytes on disk no
// longer do, so the file must neither count as in place nor be recorded
// with the time the write left (which would vouch for it on every later start).
TEST_F(Verification, FileWrittenWhileHashedIsNeitherTrustedNorRecorded) {
    const std::string contents(128u << 20, 'z');
    addFile("data/big.pak", contents);
    const fs::path path = game / "data/big.pak";
    bool writtenMidway = false;
    for (int attempt = 0; attempt < 5 && !writtenMidway; ++attempt) {
        writeFile(path, contents);
        fs::remove(game / kDigestCacheName);
        progress.planHashing(0);
        std::thread writer([&] {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (hashed() < (1u << 20) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            file.put('Q');
            file.close();
            // Still reading after the write ended: the write fell within the hash.
            writtenMidway = hashed() < contents.size();
        });
        verify();
        writer.join();
    }
    ASSERT_TRUE(writtenMidway) << "no write landed while the file was read";
    EXPECT_FALSE(ready());
    EXPECT_EQ(cacheIn(game).count("data/big.pak"), 0u);
    verify();
    EXPECT_FALSE(ready()) << "a later check trusted the changed file";
}

TEST_F(Verification, FreeSpaceIsMeasuredAtTheNearestExistingPath) {
    // The game folder cannot be created under a regular file.
    writeFile(root / "blocker", "a file where a folder should be");
    const fs::path unreachable = root / "blocker" / "games" / "demo";
    addFile("bin/demo", "program", false);

    verifyAt(unreachable);
    EXPECT_FALSE(result.failing.empty());
    ASSERT_EQ(spaceQueries.size(), 1u);
    EXPECT_EQ(spaceQueries[0], root / "blocker");
    EXPECT_EQ(result.freeSpace, 987654321u);

    // An unknown amount is published as 0.
    spaceAnswer = std::nullopt;
    verify();
    EXPECT_FALSE(result.failing.empty());
    EXPECT_EQ(result.freeSpace, 0u);
}

TEST_F(Verification, RecheckWithoutManifestDoesNothing) {
    Settings settings;
    settings.serverUrl = closedPortUrl();
    settings.installDir = root / "games";
    auto launcher = std::make_unique<Launcher>(settings, hooks);
    launcher->recheck(true);
    EXPECT_EQ(stateOf(*launcher), LauncherState::Connecting);
    launcher.reset();  // joins a worker if one was started
    EXPECT_FALSE(fs::exists(root / "games"));
}

TEST_F(Verification, ControllerPublishesTheAnswerAndRechecksOnTheWorker) {
    addStandardGame();
    fs::remove(game / "data/level2.pak");
    TestServer server;
    const auto launcher = startController(server);
    LauncherView v = launcher->snapshot();
    EXPECT_EQ(v.state, LauncherState::NeedsDownload);
    EXPECT_FALSE(v.failure);
    EXPECT_EQ(v.pendingFiles, 1u);
    EXPECT_EQ(v.pendingBytes, manifest.files[2].size);
    EXPECT_TRUE(v.installed);
    EXPECT_FALSE(v.interrupted);
    EXPECT_TRUE(v.currentFile.empty());
    EXPECT_EQ(v.freeBytes, 987654321u);
    EXPECT_EQ(v.downloadedBytes, 0u);

    // Put back; a plain recheck trusts the cache for the others and reads the new one.
    writeFile(game / "data/level2.pak", "second level");
    launcher->recheck(false);
    EXPECT_EQ(settle(*launcher), LauncherState::Ready);
    EXPECT_EQ(launcher->snapshot().verifyFraction, 1.0);
    EXPECT_EQ(launcher->snapshot().pendingFiles, 0u);

    // Damage one file behind the cache's back; only a forced check notices.
    const fs::path damaged = game / "readme.txt";
    const fs::file_time_type when = fs::last_write_time(damaged);
    writeFile(damaged, "HELLO");
    fs::last_write_time(damaged, when);
    launcher->recheck(false);
    EXPECT_EQ(settle(*launcher), LauncherState::Ready);
    launcher->recheck(true);
    EXPECT_EQ(settle(*launcher), LauncherState::NeedsDownload);
    v = launcher->snapshot();
    EXPECT_EQ(v.pendingFiles, 1u);
    EXPECT_EQ(v.pendingBytes, 5u);
}

TEST_F(Verification, ShutdownDuringHashingStopsWithoutPublishing) {
    // Large enough that hashing it takes far longer than the test's reaction.
    manifest.files.push_back({"big.bin", 1ull << 30, std::string(64, '0')});
    manifest.totalSize = 1ull << 30;
    fs::create_directories(game);
    { std::ofstream create(game / "big.bin"); }
    fs::resize_file(game / "big.bin", 1ull << 30);
    TestServer server;
    auto launcher = makeController(server);
    launcher->autoStart();
    ASSERT_TRUE(waitFor([&] { return launcher->snapshot().verifyFraction > 0.0; }));
    const LauncherView v = launcher->snapshot();
    EXPECT_EQ(v.state, LauncherState::Verifying);
    EXPECT_EQ(v.currentFile, "big.bin");

    const auto start = std::chrono::steady_clock::now();
    launcher.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(fs::exists(game / kDigestCacheName));
}

}  // namespace

}  // namespace ondrel
