// Local verification on real game folders: what is trusted from the digest
// cache, what is read, what the download run is told to fetch.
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

#include "core/launcher.h"
#include "storage/digest_cache.h"
#include "storage/install_layout.h"
#include "storage/sha256.h"
#include "tests/support/temp_dir.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/planted_fifo.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Hashes a string in memory, so an expected digest comes from the contents a test names and not
// from the file on disk.
std::string digestOf(const std::string& contents) {
    Sha256 hash;
    hash.update(contents.data(), contents.size());
    return hash.finishHex();
}

// What the needs-download screen would show, copied under the lock.
struct Published {
    LauncherState state;
    std::string message;
    std::string currentFile;
    std::vector<uint64_t> downloadList;
    uint64_t bytesToDownload;
    uint64_t freeSpace;
    bool hasInstallation;
    bool downloadInterrupted;
};

// One lock covers the whole copy, so the fields belong to the same moment even while a worker
// runs. The caller must not hold launcher.mutex, since a std::mutex cannot be locked twice by one
// thread.
Published publishedOf(Launcher& launcher) {
    std::lock_guard<std::mutex> lock(launcher.mutex);
    return {launcher.state.load(),     launcher.message,         launcher.currentFile,
            launcher.downloadList,     launcher.bytesToDownload, launcher.freeSpace,
            launcher.hasInstallation,  launcher.downloadInterrupted};
}

// Loads through a fresh DigestCache, so the tests see the records that reached the disk and not
// what a launcher holds in memory.
std::map<std::string, DigestEntry> cacheIn(const fs::path& folder) {
    DigestCache cache;
    cache.statePath = folder / kDigestCacheName;
    cache.load();
    return cache.entries;
}

// A std::map is walked in key order, so the result is sorted by bytes and the expected lists in
// the tests must be written that way.
std::vector<std::string> keysOf(const std::map<std::string, DigestEntry>& entries) {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : entries) keys.push_back(key);
    return keys;
}

// Counts from 0, so everyIndex(3) is {0, 1, 2}: the download list expected when the whole game has
// to be fetched.
std::vector<uint64_t> everyIndex(size_t count) {
    std::vector<uint64_t> list;
    for (uint64_t i = 0; i < count; ++i) list.push_back(i);
    return list;
}


// Members are built in the order written: first the folder, then the environment variables that
// point into it, then the launcher, which is thus constructed with those variables already set.
// Moving the launcher up would let it start with the real home folder.
class Verification : public ::testing::Test {
protected:
    TempDir root;
    ScopedEnv homeEnv{"HOME", root.path().c_str()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", (root / "config").c_str()};
    ScopedEnv dataEnv{"XDG_DATA_HOME", (root / "data").c_str()};
    std::unique_ptr<Launcher> owner = std::make_unique<Launcher>();
    // Dangles once a test calls owner.reset(); after that a test may only look at the disk.
    Launcher& launcher = *owner;
    const fs::path game = root / "games" / "demo";
    GameManifest manifest;

    std::mutex spaceMutex;
    // The hook locks spaceMutex because a recheck can call it from the worker thread. The tests
    // read the list only after a direct verifyFiles call has returned.
    std::vector<fs::path> spaceQueries;
    // The hook's answer for every path; a test sets it to nullopt to make the amount unknown.
    std::optional<uint64_t> spaceAnswer = 987654321;

    void SetUp() override {
        // This folder plus the slug "demo" is `game`. The recheck tests depend on that, since
        // recheck takes no folder.
        launcher.settings.installDir = root / "games";
        launcher.hooks.availableSpace = [this](const fs::path& path) {
            std::lock_guard<std::mutex> lock(spaceMutex);
            spaceQueries.push_back(path);
            return spaceAnswer;
        };
        manifest.slug = "demo";
        manifest.name = "Demo";
    }

    // Adds a file to the manifest and, unless `onDisk` is false, to the game folder.
    void addFile(const std::string& path, const std::string& contents, bool onDisk = true) {
        // Size and digest are taken from `contents` even when nothing is written, so a file left
        // off the disk still has a complete manifest entry. totalSize is raised together with the
        // list, because the tests compare byte counts with it.
        manifest.files.push_back({path, contents.size(), digestOf(contents)});
        manifest.totalSize += contents.size();
        if (onDisk) writeFile(game / path, contents);
    }

    // Five files of 4096 + 70000 + 12 + 5 + 1234 = 75347 bytes, added in sorted order. Tests refer
    // to them by index and by size, so a change here reaches their expected numbers. One name is
    // not ASCII, which takes UTF-8 paths through the cache as well.
    void addStandardGame() {
        addFile("bin/demo", std::string(4096, 'x'));
        addFile("data/level1.pak", std::string(70000, 'a'));
        addFile("data/level2.pak", "second level");
        addFile("readme.txt", "hello");
        addFile("sounds/Звук.ogg", std::string(1234, 's'));
    }

    // Tests read the result right after this call without waiting, unlike after recheck, which
    // works on another thread.
    void verify(bool force = false) { launcher.verifyFiles(game, manifest, force); }
};

// The first check fills the cache and the second has to live off it. The second ends in Ready
// although one file is now different, which is the price of trusting size and time.
TEST_F(Verification, CachedFilesAreTrustedWithoutBeingRead) {
    addStandardGame();
    verify();
    // An ASSERT, because without a successful first check there would be no full cache for the
    // second half to test.
    ASSERT_EQ(launcher.state.load(), LauncherState::Ready);
    EXPECT_EQ(launcher.bytesToHash.load(), manifest.totalSize);
    EXPECT_EQ(launcher.bytesHashed.load(), manifest.totalSize);
    EXPECT_EQ(cacheIn(game).size(), manifest.files.size());

    // Same size and modification time, other contents: only reading would notice.
    const fs::path changed = game / "data/level1.pak";
    // Taken before the write, which moves the time, and put back after it.
    const fs::file_time_type when = fs::last_write_time(changed);
    writeFile(changed, std::string(70000, 'b'));
    fs::last_write_time(changed, when);

    verify();
    const Published after = publishedOf(launcher);
    EXPECT_EQ(after.state, LauncherState::Ready);
    // Zero bytes to hash means that all five files were accepted from their records.
    EXPECT_EQ(launcher.bytesToHash.load(), 0u);
    EXPECT_EQ(launcher.bytesHashed.load(), 0u);
    EXPECT_TRUE(after.downloadList.empty());
    EXPECT_EQ(after.bytesToDownload, 0u);
    EXPECT_TRUE(after.hasInstallation);
    EXPECT_TRUE(after.message.empty());
}

// Starts with values left over from an earlier run, to show that a check clears them as well as
// listing the game.
TEST_F(Verification, OneMissingFileListsTheWholeGame) {
    addStandardGame();
    // Removed before any check has run, so there is no cache yet and the other four files have to
    // be hashed.
    fs::remove(game / "data/level2.pak");
    {
        // The inner block releases the mutex before publishedOf locks it further down.
        std::lock_guard<std::mutex> lock(launcher.mutex);
        launcher.downloadInterrupted = true;
        launcher.currentFile = "stale";
    }
    launcher.bytesDone = 777;

    verify();
    const Published after = publishedOf(launcher);
    EXPECT_EQ(after.state, LauncherState::NeedsDownload);
    EXPECT_TRUE(after.message.empty());
    // Four of the five files are good, yet all five indexes and the full size are published: a
    // single failure sends the whole game to the download run.
    EXPECT_EQ(after.downloadList, everyIndex(manifest.files.size()));
    EXPECT_EQ(after.bytesToDownload, manifest.totalSize);
    EXPECT_TRUE(after.hasInstallation);
    EXPECT_FALSE(after.downloadInterrupted);
    EXPECT_TRUE(after.currentFile.empty());
    EXPECT_EQ(after.freeSpace, 987654321u);
    EXPECT_EQ(launcher.bytesDone.load(), 0u);
    // The missing file was never read; the others were.
    EXPECT_EQ(launcher.bytesToHash.load(), manifest.totalSize - manifest.files[2].size);
    EXPECT_EQ(keysOf(cacheIn(game)),
              (std::vector<std::string>{"bin/demo", "data/level1.pak", "readme.txt", "sounds/Звук.ogg"}));
}

// With no file found there is no installation, but the folder and its cache file are made all the
// same.
TEST_F(Verification, MissingGameFolderIsCreatedWithAnEmptyCache) {
    addFile("bin/demo", "program", false);
    addFile("data.pak", "data", false);
    ASSERT_FALSE(fs::exists(game));

    verify();
    const Published after = publishedOf(launcher);
    EXPECT_EQ(after.state, LauncherState::NeedsDownload);
    EXPECT_FALSE(after.hasInstallation);
    EXPECT_EQ(after.downloadList, everyIndex(2));
    EXPECT_EQ(after.bytesToDownload, manifest.totalSize);
    EXPECT_TRUE(fs::is_directory(game));
    EXPECT_TRUE(fs::is_regular_file(game / ".ondrel_state"));
    // No file passed, so there is no record to write and the cache file has no bytes.
    EXPECT_EQ(fs::file_size(game / ".ondrel_state"), 0u);
    // Measured at the folder that now exists.
    ASSERT_EQ(spaceQueries.size(), 1u);
    EXPECT_EQ(spaceQueries[0], game);
    EXPECT_EQ(after.freeSpace, 987654321u);
}

TEST_F(Verification, ChangedModificationTimeIsHashedOnceThenTrustedAgain) {
    addStandardGame();
    verify();
    ASSERT_EQ(launcher.state.load(), LauncherState::Ready);

    const fs::path touched = game / "data/level1.pak";
    // An hour is added to the file's own time instead of writing the file again, so the new time
    // differs even where timestamps are coarse.
    fs::last_write_time(touched, fs::last_write_time(touched) + 3600s);
    verify();
    EXPECT_EQ(launcher.state.load(), LauncherState::Ready);
    // Only the touched file is read; the other four still match their records.
    EXPECT_EQ(launcher.bytesToHash.load(), 70000u);
    EXPECT_EQ(launcher.bytesHashed.load(), 70000u);
    const auto entries = cacheIn(game);
    ASSERT_EQ(entries.count("data/level1.pak"), 1u);
    // The record must take over the new time, or the check below would hash the file again.
    EXPECT_EQ(entries.at("data/level1.pak").mtime, mtimeTicks(touched));
    // Keeps the comparison above from passing with 0 on both sides.
    EXPECT_NE(entries.at("data/level1.pak").mtime, 0);

    verify();
    EXPECT_EQ(launcher.state.load(), LauncherState::Ready);
    EXPECT_EQ(launcher.bytesToHash.load(), 0u);
}

// A forced check builds the cache from the manifest's files alone, whatever the old cache says.
TEST_F(Verification, ForceHashesEveryFileAndRewritesTheCache) {
    addStandardGame();
    // A cache with an entry for a file the game no longer has and a wrong one.
    DigestCache old;
    old.statePath = game / kDigestCacheName;
    // The values are size, modification time and digest, in that order.
    old.entries["gone.bin"] = {3, 1, std::string(64, 'c')};
    old.entries["readme.txt"] = {5, 1, std::string(64, 'd')};
    old.save();

    verify(true);
    EXPECT_EQ(launcher.state.load(), LauncherState::Ready);
    EXPECT_EQ(launcher.bytesToHash.load(), manifest.totalSize);
    EXPECT_EQ(launcher.bytesHashed.load(), manifest.totalSize);
    const auto entries = cacheIn(game);
    // Equal counts here, together with each manifest path being found in the loop, prove that
    // gone.bin was dropped.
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
    // Only the last of the 4096 bytes changes. With the size kept and the time put back, the
    // file's record still fits, so an unforced check would accept it.
    writeFile(damaged, std::string(4095, 'x') + "y");
    fs::last_write_time(damaged, when);

    verify(true);
    const Published after = publishedOf(launcher);
    EXPECT_EQ(after.state, LauncherState::NeedsDownload);
    EXPECT_TRUE(after.hasInstallation);
    EXPECT_EQ(after.downloadList, everyIndex(manifest.files.size()));
    // The first check had recorded this file, so its record must have been removed by the forced
    // one.
    EXPECT_EQ(cacheIn(game).count("bin/demo"), 0u);
}

// After a failed check without force, old records stay in the cache, including one for a file
// outside the manifest.
TEST_F(Verification, DifferentContentsFailAndOldRecordsStayUntouched) {
    addStandardGame();
    DigestCache old;
    old.statePath = game / kDigestCacheName;
    old.entries["gone.bin"] = {3, 11, std::string(64, 'c')};
    old.entries["readme.txt"] = {5, 12, digestOf("hello")};  // time no longer fits
    old.save();
    // As long as "hello", so the size fits and only the digest can tell the two apart.
    writeFile(game / "readme.txt", "HELLO");

    verify();
    EXPECT_EQ(launcher.state.load(), LauncherState::NeedsDownload);
    EXPECT_TRUE(publishedOf(launcher).hasInstallation);
    const auto entries = cacheIn(game);
    // The times 11 and 12 show that neither record was rewritten. A missing key makes at() throw,
    // which fails the test too.
    EXPECT_EQ(entries.at("gone.bin").mtime, 11);
    EXPECT_EQ(entries.at("readme.txt").mtime, 12);
    EXPECT_EQ(entries.at("readme.txt").sha256, digestOf("hello"));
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
    // The target does not exist, so the link dangles.
    fs::create_symlink(game / "nowhere", game / "dangling.bin");
    // A relative target is resolved from the link's own folder. It leads to real.bin, whose
    // contents match this manifest entry, so following the link would make the file pass.
    fs::create_symlink("real.bin", game / "linked.bin");
    // Replaces the 12 bytes the manifest lists with 11.
    writeFile(game / "short.bin", "eleven byte");

    verify();
    const Published after = publishedOf(launcher);
    EXPECT_EQ(after.state, LauncherState::NeedsDownload);
    EXPECT_TRUE(after.hasInstallation);
    EXPECT_EQ(after.downloadList, everyIndex(5));
    EXPECT_EQ(keysOf(cacheIn(game)), (std::vector<std::string>{"real.bin"}));
    // The short file was turned away by its size without being read.
    EXPECT_EQ(launcher.bytesToHash.load(), std::string("linked contents").size());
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
    // Comes before the symlink, which needs game/data to exist: both entries there were added
    // without being written, so no earlier line made that folder.
    ASSERT_TRUE(plantFifo(game / "data/fifo.pak"));
    fs::create_symlink(outside, game / "data/link.pak");
    // The first round starts without a cache; the second is forced and finds the one that the
    // first round wrote.
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        // Opening a FIFO to read normally waits for a writer, and there is none here, so a check
        // that did so would hang. The time limit turns that into a failure.
        EXPECT_TRUE(endsWithin(5s, game / "data/fifo.pak", [&] { verify(force); }));
        const Published after = publishedOf(launcher);
        EXPECT_EQ(after.state, LauncherState::NeedsDownload);
        EXPECT_EQ(after.downloadList, everyIndex(3));
        EXPECT_EQ(keysOf(cacheIn(game)), (std::vector<std::string>{"ok.bin"}));
        EXPECT_EQ(readFile(outside), contents);
    }
}

// The manifest decides what is looked at. Other files neither spoil the result nor get changed or
// removed.
TEST_F(Verification, ExtraAndPartialFilesAreIgnored) {
    addStandardGame();
    writeFile(game / "extra.dat", "not in the manifest");
    writeFile(game / "data/level3.pak.part", "half a file");
    writeFile(game / "saves/slot1", "the player's save");

    verify();
    EXPECT_EQ(launcher.state.load(), LauncherState::Ready);
    // Equal to the manifest's total, so none of the three extra files was counted for hashing.
    EXPECT_EQ(launcher.bytesToHash.load(), manifest.totalSize);
    EXPECT_EQ(cacheIn(game).size(), manifest.files.size());
    EXPECT_EQ(readFile(game / "extra.dat"), "not in the manifest");
    EXPECT_EQ(readFile(game / "data/level3.pak.part"), "half a file");
    EXPECT_EQ(readFile(game / "saves/slot1"), "the player's save");
}

// With no files nothing can fail, hence Ready; nothing was found either, hence no installation.
TEST_F(Verification, EmptyFileListIsReadyWithoutInstallation) {
    verify();
    const Published after = publishedOf(launcher);
    EXPECT_EQ(after.state, LauncherState::Ready);
    EXPECT_FALSE(after.hasInstallation);
    EXPECT_TRUE(after.downloadList.empty());
    EXPECT_EQ(after.bytesToDownload, 0u);
}

TEST_F(Verification, StopDuringHashingPublishesNothing) {
    addStandardGame();
    {
        std::lock_guard<std::mutex> lock(launcher.mutex);
        // Marker values: if they are still there afterwards, the stopped check did not publish a
        // list.
        launcher.downloadList = {42};
        launcher.bytesToDownload = 42;
    }
    // Set before the check begins, so the stop does not depend on timing.
    launcher.stopFlag = true;

    verify();
    const Published after = publishedOf(launcher);
    // A new launcher is in Connecting, so Verifying shows that the check did begin and then left
    // without a result.
    EXPECT_EQ(after.state, LauncherState::Verifying);
    EXPECT_EQ(after.downloadList, std::vector<uint64_t>{42});
    EXPECT_EQ(after.bytesToDownload, 42u);
    EXPECT_FALSE(fs::exists(game / ".ondrel_state"));
    EXPECT_TRUE(spaceQueries.empty());
}

TEST_F(Verification, FreeSpaceIsMeasuredAtTheNearestExistingPath) {
    // The game folder cannot be created under a regular file.
    writeFile(root / "blocker", "a file where a folder should be");
    const fs::path unreachable = root / "blocker" / "games" / "demo";
    addFile("bin/demo", "program", false);

    launcher.verifyFiles(unreachable, manifest, false);
    EXPECT_EQ(launcher.state.load(), LauncherState::NeedsDownload);
    ASSERT_EQ(spaceQueries.size(), 1u);
    // Neither "games" nor "demo" exists below the blocker, so the search upwards ends at the
    // regular file itself.
    EXPECT_EQ(spaceQueries[0], root / "blocker");
    EXPECT_EQ(publishedOf(launcher).freeSpace, 987654321u);

    // An unknown amount is published as 0.
    spaceAnswer = std::nullopt;
    // This time in the usual game folder, where bin/demo was never written, so the result is again
    // NeedsDownload.
    verify();
    EXPECT_EQ(launcher.state.load(), LauncherState::NeedsDownload);
    EXPECT_EQ(publishedOf(launcher).freeSpace, 0u);
}

// The fixture's manifest is not copied into the launcher here, so recheck has nothing to work from
// and the state stays as it was.
TEST_F(Verification, RecheckWithoutManifestDoesNothing) {
    launcher.recheck(true);
    EXPECT_EQ(launcher.state.load(), LauncherState::Connecting);
    owner.reset();  // joins a worker if one was started
    EXPECT_FALSE(fs::exists(root / "games"));
}

TEST_F(Verification, RecheckRunsOnTheWorkerWithTheCurrentManifest) {
    addStandardGame();
    {
        std::lock_guard<std::mutex> lock(launcher.mutex);
        // recheck uses the launcher's own manifest, not the fixture's, and the worker reads it, so
        // it is set under the lock.
        launcher.manifest = manifest;
    }
    launcher.recheck(false);
    // Waiting for the state to leave Verifying works only because recheck sets Verifying before it
    // returns. If the worker set it later, the wait could end at once on the previous result.
    ASSERT_TRUE(waitFor([&] { return launcher.state.load() != LauncherState::Verifying; }));
    EXPECT_EQ(launcher.state.load(), LauncherState::Ready);
    EXPECT_EQ(launcher.bytesToHash.load(), manifest.totalSize);

    // Damage one file behind the cache's back; only a forced check notices.
    const fs::path damaged = game / "readme.txt";
    const fs::file_time_type when = fs::last_write_time(damaged);
    writeFile(damaged, "HELLO");
    fs::last_write_time(damaged, when);
    launcher.recheck(false);
    ASSERT_TRUE(waitFor([&] { return launcher.state.load() != LauncherState::Verifying; }));
    EXPECT_EQ(launcher.state.load(), LauncherState::Ready);
    launcher.recheck(true);
    ASSERT_TRUE(waitFor([&] { return launcher.state.load() != LauncherState::Verifying; }));
    EXPECT_EQ(launcher.state.load(), LauncherState::NeedsDownload);
    // The failed file did not cut the check short: every byte was still hashed.
    EXPECT_EQ(launcher.bytesHashed.load(), manifest.totalSize);
}

TEST_F(Verification, ShutdownDuringHashingStopsWithoutPublishing) {
    // Large enough that hashing it takes far longer than the test's reaction.
    manifest.files.push_back({"big.bin", 1ull << 30, std::string(64, '0')});
    manifest.totalSize = 1ull << 30;
    fs::create_directories(game);
    {
        std::ofstream create(game / "big.bin");
    }
    // Grows the empty file to 1 GiB without writing the data, so on file systems with sparse files
    // it takes hardly any time or space.
    fs::resize_file(game / "big.bin", 1ull << 30);
    {
        std::lock_guard<std::mutex> lock(launcher.mutex);
        launcher.manifest = manifest;
    }

    launcher.recheck(true);
    EXPECT_EQ(launcher.state.load(), LauncherState::Verifying);
    // Makes sure that hashing is under way, so the shutdown below interrupts a read and does not
    // merely cancel a check that has not begun.
    ASSERT_TRUE(waitFor([&] { return launcher.bytesHashed.load() > 0; }));
    EXPECT_EQ(launcher.bytesToHash.load(), 1ull << 30);
    EXPECT_EQ(publishedOf(launcher).currentFile, "big.bin");

    const auto start = std::chrono::steady_clock::now();
    // Destroying the launcher has to stop the worker and join it. The limit of 2 s fails if the
    // worker first hashes the file to its end.
    owner.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(fs::exists(game / ".ondrel_state"));
}

}  // namespace
