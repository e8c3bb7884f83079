// The download run on the controller's worker, driven as the window drives
// it (start-up, then install, pause, continue, retry): space check, the end
// states, the digest cache, a failing file, and updates that fetch only what
// verification found changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "storage/digest_cache.h"
#include "storage/regular_file.h"
#include "tests/core/download_fixture.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/manifest_json.h"
#include "tests/support/planted_fifo.h"
#include "ui/format.h"

namespace ondrel {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kMargin = 64ull << 20;

class RunTest : public DownloadFixture {
protected:
    // The server publishes `m`; the controller starts up, fetches it and
    // verifies the game folder. Returns the state verification ends in.
    LauncherState offer(const GameManifest& m) {
        server.answer("/api/manifest", Answer::text(manifestJson(m)));
        controller().autoStart();
        return settle(controller());
    }

    // Waits (bounded) for the run to leave Downloading.
    LauncherState waitForEnd() { return settle(controller()); }

    // Start-up, then "Установить"/"Обновить" when verification asks for it.
    LauncherState run(const GameManifest& m) {
        if (offer(m) != LauncherState::NeedsDownload) return stateOf(controller());
        controller().startDownload();
        return waitForEnd();
    }

    DigestCache savedCache() {
        DigestCache cache;
        cache.statePath = game / ".ondrel_state";
        cache.load();
        return cache;
    }

    std::string message() { return messageOf(controller()); }
    std::string currentFile() { return controller().snapshot().currentFile; }
    LauncherView view() { return controller().snapshot(); }
};

TEST_F(RunTest, CompletesRecordsEveryFileAndReusesItsConnections) {
    std::vector<std::pair<std::string, std::string>> files = {
        {"bin/game", randomBytes(150000, 1)}, {"data/empty.dat", ""}, {"data/Уровень 1.pak", randomBytes(70000, 2)}};
    for (uint32_t i = 0; i < 40; ++i) files.emplace_back("small/" + std::to_string(i), randomBytes(3000 + i, 100 + i));
    const GameManifest m = makeGame(files);
    ASSERT_EQ(offer(m), LauncherState::NeedsDownload);
    const int connectionsBefore = server.connections();  // the manifest's
    controller().startDownload();
    EXPECT_EQ(waitForEnd(), LauncherState::Ready);
    EXPECT_EQ(message(), "");
    for (const FileEntry& f : m.files) EXPECT_EQ(sha256File(game / f.path, StopToken(stopFlag)), f.sha256) << f.path;
    EXPECT_EQ(readFile(game / "bin/game"), randomBytes(150000, 1));

    const DigestCache cache = savedCache();
    ASSERT_EQ(cache.entries.size(), m.files.size());
    for (const FileEntry& f : m.files) {
        const auto found = cache.entries.find(f.path);
        ASSERT_NE(found, cache.entries.end()) << f.path;
        EXPECT_EQ(found->second.size, f.size);
        EXPECT_EQ(found->second.sha256, f.sha256);
        EXPECT_EQ(found->second.mtime, mtimeTicks(game / f.path));
        EXPECT_NE(found->second.mtime, 0);
    }
    const LauncherView v = view();
    EXPECT_EQ(v.pendingFiles, 0u);
    EXPECT_EQ(v.pendingBytes, 0u);
    EXPECT_TRUE(v.installed);
    EXPECT_FALSE(v.interrupted);
    EXPECT_EQ(v.currentFile, "");
    EXPECT_EQ(v.speed, 0.0);
    EXPECT_EQ(v.downloadedBytes, m.totalSize);
    // The empty file needs no request; the others share at most as many
    // connections as run at once.
    EXPECT_EQ(server.requestCount() - server.requestCount("/api/manifest"), m.files.size() - 1);
    EXPECT_LE(server.connections(), connectionsBefore + FlightLimits{}.connections);
}

TEST_F(RunTest, NotFoundOnTheSecondFileFailsAndRetryFetchesTheRest) {
    const GameManifest m = makeGame(
        {{"a.bin", randomBytes(20000, 3)}, {"b.bin", randomBytes(20000, 4)}, {"c.bin", randomBytes(20000, 5)}});
    server.queue("/api/download/b.bin", Answer::withStatus(404));
    EXPECT_EQ(run(m), LauncherState::Error);
    EXPECT_EQ(message(), "Файл не найден на сервере: b.bin");
    EXPECT_EQ(currentFile(), "b.bin");
    // The others ran alongside: each either finished and is in the cache, or
    // stopped with its partial file kept (or was not asked for yet).
    const DigestCache cache = savedCache();
    for (const std::string name : {"a.bin", "c.bin"}) {
        EXPECT_LE(server.requestCount("/api/download/" + name), 1u) << name;
        EXPECT_TRUE(cache.entries.count(name) == 1 || fileExists(partOf(game / name)) || !fileExists(game / name))
            << name;
    }

    // "Повторить" after a failed run asks for the manifest anew and runs the
    // download again.
    const size_t manifests = server.requestCount("/api/manifest");
    controller().retry();
    EXPECT_EQ(waitForEnd(), LauncherState::Ready);
    for (const FileEntry& f : m.files) EXPECT_EQ(sha256File(game / f.path, StopToken(stopFlag)), f.sha256);
    EXPECT_EQ(server.requestCount("/api/manifest"), manifests + 1);
    for (const std::string name : {"a.bin", "c.bin"}) {
        // Confirmed by the cache, not fetched again.
        if (cache.entries.count(name) == 1) {
            EXPECT_EQ(server.requestCount("/api/download/" + name), 1u) << name;
        }
    }
    EXPECT_EQ(server.requestCount("/api/download/b.bin"), 2u);
    // The run after verification holds what the cache did not confirm, and
    // its progress ends full.
    uint64_t confirmed = 0;
    for (const FileEntry& f : m.files) confirmed += cache.entries.count(f.path) * f.size;
    EXPECT_EQ(view().downloadedBytes, m.totalSize - confirmed);
}

TEST_F(RunTest, PauseDuringTheThirdFileThenContinue) {
    const GameManifest m = makeGame(
        {{"1.bin", randomBytes(30000, 6)}, {"2.bin", randomBytes(30000, 7)}, {"3.bin", randomBytes(2000000, 8)}});
    server.setRateLimit(500000);
    ASSERT_EQ(offer(m), LauncherState::NeedsDownload);
    controller().startDownload();
    waitFor([&] { return view().downloadedBytes >= 160000; });
    EXPECT_EQ(currentFile(), "3.bin");
    controller().pause();
    EXPECT_EQ(waitForEnd(), LauncherState::NeedsDownload);
    EXPECT_EQ(message(), "");
    {
        const LauncherView v = view();
        EXPECT_TRUE(v.interrupted);
        EXPECT_EQ(v.currentFile, "");
        EXPECT_EQ(v.pendingFiles, 3u);
    }
    DigestCache cache = savedCache();
    EXPECT_EQ(cache.entries.count("1.bin"), 1u);
    EXPECT_EQ(cache.entries.count("2.bin"), 1u);
    EXPECT_EQ(cache.entries.count("3.bin"), 0u);
    ASSERT_TRUE(fileExists(partOf(game / "3.bin")));
    const uint64_t kept = std::filesystem::file_size(partOf(game / "3.bin"));
    EXPECT_GT(kept, 0u);

    server.setRateLimit(0);
    controller().startDownload();  // "Продолжить загрузку"
    EXPECT_EQ(waitForEnd(), LauncherState::Ready);
    EXPECT_EQ(readFile(game / "3.bin"), randomBytes(2000000, 8));
    EXPECT_EQ(server.requestCount("/api/download/1.bin"), 1u);
    EXPECT_EQ(server.requestCount("/api/download/2.bin"), 1u);
    const auto log = server.requests();
    EXPECT_EQ(log.back().path, "/api/download/3.bin");
    EXPECT_EQ(log.back().rangeStart, kept);
    EXPECT_EQ(log.back().bodyBytes, 2000000 - kept);
}

// Pause with eight files in flight: each keeps what reached it, and
// continuing resumes every one of them by range, ending byte-exact.
TEST_F(RunTest, PauseWithEightInFlightThenContinue) {
    std::vector<std::pair<std::string, std::string>> files;
    for (uint32_t i = 0; i < 20; ++i) files.emplace_back("set/" + std::to_string(i), randomBytes(500000, 300 + i));
    const GameManifest m = makeGame(files);
    server.setRateLimit(300000);  // per request
    ASSERT_EQ(offer(m), LauncherState::NeedsDownload);
    controller().startDownload();
    // The pause comes once eight transfers at once hold bytes in their
    // partial files (a finished file has none left): what the rest checks,
    // seen where it is, however slowly a loaded machine gets there.
    const auto partialsWithBytes = [&] {
        size_t count = 0;
        for (const auto& [rel, content] : files) {
            uint64_t size = 0;
            count += regularFileSize(partOf(game / rel), size) && size > 0 ? 1 : 0;
        }
        return count;
    };
    ASSERT_TRUE(waitFor([&] { return partialsWithBytes() >= static_cast<size_t>(FlightLimits{}.start); }));
    controller().pause();
    EXPECT_EQ(waitForEnd(), LauncherState::NeedsDownload);
    EXPECT_TRUE(view().interrupted);
    waitFor([&] { return server.open() == 0; });

    std::map<std::string, uint64_t> kept;
    for (const auto& [rel, content] : files) {
        const std::string part = readFile(partOf(game / rel));
        if (part.empty()) continue;
        EXPECT_TRUE(part == content.substr(0, part.size())) << rel;
        EXPECT_LT(part.size(), content.size()) << rel;
        kept[rel] = part.size();
    }
    EXPECT_GE(kept.size(), static_cast<size_t>(FlightLimits{}.start));

    server.setRateLimit(0);
    controller().startDownload();  // "Продолжить загрузку"
    EXPECT_EQ(waitForEnd(), LauncherState::Ready);
    const std::vector<ServedRequest> log = server.settledRequests();
    for (const auto& [rel, content] : files) {
        EXPECT_TRUE(readFile(game / rel) == content) << rel;
        std::vector<ServedRequest> seen;
        for (const ServedRequest& r : log) {
            if (r.path == downloadPath(rel)) seen.push_back(r);
        }
        if (!kept.count(rel)) {
            EXPECT_EQ(seen.size(), 1u) << rel;
            continue;
        }
        ASSERT_EQ(seen.size(), 2u) << rel;
        EXPECT_EQ(seen[1].rangeStart, kept[rel]) << rel;
        EXPECT_EQ(seen[1].bodyBytes, content.size() - kept[rel]) << rel;
    }
}

// An update in which a file becomes a folder or a folder a file: only what
// stands in the way goes; the player's unlisted files elsewhere stay, and so
// does an unlisted file in a folder the update still uses.
TEST_F(RunTest, UpdateReplacesOnlyTheObstacleOfAChangedLayout) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> before;  // on disk from the old version
        std::vector<std::pair<std::string, std::string>> update;
        std::vector<std::string> gone;
    };
    const Case cases[] = {
        {"file becomes folder",
         {{"data", "old data file"}, {"a/keep.sav", "save"}},
         {{"data/x", randomBytes(3000, 10)}, {"a/b.bin", randomBytes(100, 11)}},
         {}},
        {"folder becomes file",
         {{"data/x", "old x"}, {"data/user.cfg", "inside the old folder"}, {"a/keep.sav", "save"}},
         {{"data", randomBytes(3000, 12)}, {"a/b.bin", randomBytes(100, 13)}},
         {"data/user.cfg"}},
        {"link where a folder goes", {{"a/keep.sav", "save"}}, {{"lnk/y", randomBytes(500, 14)}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        std::filesystem::remove_all(game, ec);
        for (const auto& old : std::filesystem::directory_iterator(served.path())) {
            std::filesystem::remove_all(old.path(), ec);
        }
        for (const auto& [rel, content] : c.before) writeFile(game / rel, content);
        writeFile(home.path() / "elsewhere" / "y", "outside");
        if (std::string(c.name) == "link where a folder goes") {
            std::filesystem::create_symlink(home.path() / "elsewhere", game / "lnk");
        }
        const GameManifest m = makeGame(c.update);
        ASSERT_EQ(run(m), LauncherState::Ready) << message();
        for (const auto& [rel, content] : c.update) EXPECT_EQ(readFile(game / rel), content) << rel;
        EXPECT_EQ(readFile(game / "a/keep.sav"), "save");
        EXPECT_EQ(readFile(home.path() / "elsewhere" / "y"), "outside");
        for (const std::string& rel : c.gone) EXPECT_FALSE(fileExists(game / rel)) << rel;
    }
}

// A FIFO planted as the partial file neither blocks the run nor the pause:
// it is replaced by a regular partial file that keeps what arrived.
TEST_F(RunTest, PlantedFifoBlocksNeitherTheRunNorThePause) {
    const std::string content = randomBytes(2000000, 9);
    const GameManifest m = makeGame({{"big.bin", content}});
    const std::filesystem::path part = partOf(game / "big.bin");
    ASSERT_TRUE(plantFifo(part));
    server.setRateLimit(500000);
    ASSERT_EQ(offer(m), LauncherState::NeedsDownload);
    controller().startDownload();
    LauncherState paused = LauncherState::Downloading;
    const bool ended = endsWithin(15s, part, [&] {
        uint64_t size = 0;
        waitFor([&] { return regularFileSize(part, size) && size >= 100000; });
        controller().pause();
        paused = settle(controller());
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(paused, LauncherState::NeedsDownload);
    const std::string kept = readFile(part);
    EXPECT_GE(kept.size(), 100000u);
    EXPECT_EQ(kept, content.substr(0, kept.size()));
}

// A file served longer than listed, under the digest of what is served:
// the run fails as a corrupt transfer and records nothing for it; the other
// file, when it was done before the run ended, is in place and recorded.
TEST_F(RunTest, FileLongerThanListedFailsTheRun) {
    GameManifest m = makeGame({{"small.bin", randomBytes(2000, 3)}, {"big.bin", randomBytes(300000, 4)}});
    m.files[1].size = 1000;
    EXPECT_EQ(run(m), LauncherState::Error);
    EXPECT_EQ(message(), "Файл повреждён при передаче: big.bin");
    EXPECT_FALSE(fileExists(game / "big.bin"));
    EXPECT_FALSE(fileExists(partOf(game / "big.bin")));
    const DigestCache cache = savedCache();
    EXPECT_EQ(cache.entries.count("small.bin"), fileExists(game / "small.bin") ? 1u : 0u);
    EXPECT_EQ(cache.entries.count("big.bin"), 0u);
}

TEST_F(RunTest, SpaceCheckAtExactlyTheMargin) {
    const GameManifest m = makeGame({{"a.bin", randomBytes(40000, 9)}, {"b.bin", randomBytes(25000, 10)}});
    const uint64_t needed = 65000;
    std::atomic<uint64_t> available{needed + kMargin - 1};
    spaceAt = [&](const std::filesystem::path&) -> std::optional<uint64_t> { return available.load(); };
    EXPECT_EQ(run(m), LauncherState::Error);
    EXPECT_EQ(message(), "Не хватает места на диске. Нужно " + formatBytes(needed) + ", свободно " +
                             formatBytes(needed + kMargin - 1));
    EXPECT_EQ(server.requestCount(downloadPath("a.bin")), 0u);
    EXPECT_EQ(server.requestCount(downloadPath("b.bin")), 0u);

    // "Повторить" asks for the manifest anew and runs the download again.
    available = needed + kMargin;
    controller().retry();
    EXPECT_EQ(waitForEnd(), LauncherState::Ready);
    EXPECT_EQ(server.requestCount("/api/manifest"), 2u);
}

TEST_F(RunTest, SpaceMessageUsesTheByteFormat) {
    GameManifest m;
    m.slug = "demo";
    m.files.push_back(FileEntry{"huge.bin", 5492165909ull, std::string(64, 'a')});
    m.totalSize = 5492165909ull;
    spaceAt = [](const std::filesystem::path&) -> std::optional<uint64_t> { return 1073741824ull; };
    EXPECT_EQ(run(m), LauncherState::Error);
    EXPECT_EQ(message(), "Не хватает места на диске. Нужно 5.1 ГБ, свободно 1.0 ГБ");
}

// An update where one file changed fetches that file only: verification
// lists it alone, and only its bytes need room.
TEST_F(RunTest, UpdateFetchesOnlyWhatChanged) {
    GameManifest m = makeGame(
        {{"a.bin", randomBytes(50000, 11)}, {"b.bin", randomBytes(50000, 12)}, {"c.bin", randomBytes(50000, 13)}});
    ASSERT_EQ(run(m), LauncherState::Ready);

    m.files[1] = serve("b.bin", randomBytes(60000, 14));
    m.totalSize = 160000;
    spaceAt = [](const std::filesystem::path&) -> std::optional<uint64_t> { return 60000 + kMargin; };
    ASSERT_EQ(offer(m), LauncherState::NeedsDownload);
    EXPECT_EQ(view().pendingFiles, 1u);
    EXPECT_EQ(view().pendingBytes, 60000u);
    controller().startDownload();
    EXPECT_EQ(waitForEnd(), LauncherState::Ready);
    EXPECT_EQ(readFile(game / "b.bin"), randomBytes(60000, 14));
    EXPECT_EQ(server.requestCount("/api/download/a.bin"), 1u);
    EXPECT_EQ(server.requestCount("/api/download/b.bin"), 2u);
    EXPECT_EQ(server.requestCount("/api/download/c.bin"), 1u);
    EXPECT_EQ(view().downloadedBytes, 60000u);
    EXPECT_EQ(savedCache().entries.at("b.bin").sha256, m.files[1].sha256);
}

// A file changed on disk after its record was saved is not trusted.
TEST_F(RunTest, ChangedFileOnDiskIsFetchedAgain) {
    const GameManifest m = makeGame({{"a.bin", randomBytes(50000, 15)}});
    ASSERT_EQ(run(m), LauncherState::Ready);
    writeFile(game / "a.bin", randomBytes(50000, 16));
    EXPECT_EQ(run(m), LauncherState::Ready);
    EXPECT_EQ(readFile(game / "a.bin"), randomBytes(50000, 15));
    EXPECT_EQ(server.requestCount("/api/download/a.bin"), 2u);
}

TEST_F(RunTest, GameFolderThatCannotBeCreated) {
    const GameManifest m = makeGame({{"a.bin", randomBytes(100, 17)}});
    writeFile(home.path() / "not-a-folder", "x");
    controller().applyInstallDir((home.path() / "not-a-folder").string());
    EXPECT_EQ(run(m), LauncherState::Error);
    EXPECT_EQ(message(),
              "Не удалось создать папку игры: " + std::error_code(ENOTDIR, std::generic_category()).message());
}

TEST_F(RunTest, NothingToDoLeavesTheStateAlone) {
    controller().startDownload();  // no manifest yet
    EXPECT_EQ(stateOf(controller()), LauncherState::Connecting);
    const GameManifest m = makeGame({{"a.bin", "x"}});
    ASSERT_EQ(run(m), LauncherState::Ready);
    const size_t requests = server.requestCount();
    controller().startDownload();  // empty list
    EXPECT_EQ(stateOf(controller()), LauncherState::Ready);
    EXPECT_EQ(server.requestCount(), requests);
}

// A large file goes through the writer thread: cut, resumed, exact.
TEST_F(RunTest, LargeFileIsWrittenAndHashedOnASecondThread) {
    const std::string content = randomBytes(12u << 20, 18);
    const GameManifest m = makeGame({{"big.pak", content}});
    server.queue("/api/download/big.pak", Answer().cut(5000001));
    EXPECT_EQ(run(m), LauncherState::Ready);
    EXPECT_TRUE(readFile(game / "big.pak") == content);
    EXPECT_EQ(server.bytesSent("/api/download/big.pak"), content.size());
    EXPECT_EQ(view().downloadedBytes, content.size());
}

// A resumed partial file of 1 GiB is hashed beside the network loop: the 50
// small files after it in the list are all fetched while its prefix is still
// being read, so every one of their requests has ended before its request
// for the missing tail begins (the server's log, not a clock). The large
// file is zeros with a random tail, made sparse on disk, so that the test
// writes little and the launcher still reads a whole gigabyte.
TEST_F(RunTest, SmallFilesGoOnWhileAResumedGigabyteIsHashed) {
    constexpr uint64_t kPrefix = 1ull << 30;
    const std::string tail = randomBytes(1 << 20, 77);
    const auto sparse = [&](const std::filesystem::path& path, bool withTail) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, kPrefix);
        if (withTail) std::ofstream(path, std::ios::binary | std::ios::app) << tail;
    };
    sparse(served.path() / "big.pak", true);
    GameManifest m;
    m.slug = "demo";
    m.name = "Demo";
    m.files.push_back(
        FileEntry{"big.pak", kPrefix + tail.size(), sha256File(served.path() / "big.pak", StopToken(stopFlag))});
    for (int i = 0; i < 50; ++i) m.files.push_back(serve("small/" + std::to_string(i), randomBytes(4096, 700 + i)));
    for (const FileEntry& f : m.files) m.totalSize += f.size;
    sparse(partOf(game / "big.pak"), false);

    ASSERT_EQ(run(m), LauncherState::Ready) << message();
    EXPECT_EQ(sha256File(game / "big.pak", StopToken(stopFlag)), m.files[0].sha256);
    const std::vector<ServedRequest> log = server.settledRequests();
    std::vector<ServedRequest> big;
    std::chrono::steady_clock::time_point lastSmall{};
    int small = 0;
    for (const ServedRequest& r : log) {
        if (r.path == downloadPath("big.pak")) big.push_back(r);
        if (r.path.starts_with(downloadPath("small/"))) {
            ++small;
            lastSmall = std::max(lastSmall, r.ended);
        }
    }
    EXPECT_EQ(small, 50);
    ASSERT_EQ(big.size(), 1u);
    EXPECT_EQ(big[0].rangeStart, kPrefix);
    EXPECT_EQ(big[0].bodyBytes, tail.size());
    EXPECT_LT(lastSmall, big[0].started);
}

}  // namespace

}  // namespace ondrel
