// Updates through the controller that fetch nothing the player has: a
// renamed 32 MiB file, a folder of 100 files moved, a duplicated file and a
// large file renamed and changed (matched by blocks against its "previous"
// path) come from the installed bytes; only what is new comes over the
// network, and "Нужно скачать" offers just that. Plans of a check are kept:
// a paused check and the next start do not search an older copy again.
// Each as an unsigned release served by path, and as a signed one served by
// content (files, ranges and block indexes from /api/objects/ only).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/download_fixture.h"
#include "tests/support/block_index_of.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/signed_release.h"

namespace ondrel {

namespace {

using namespace std::chrono_literals;

constexpr uint64_t kBlock = 64u << 10;

struct Serving {
    const char* label;
    bool signedByContent;
};

void PrintTo(const Serving& serving, std::ostream* os) {
    *os << serving.label;
}

class InstalledBytesUpdate : public DownloadFixture, public ::testing::WithParamInterface<Serving> {
protected:
    InstalledBytesUpdate() {
        if (!byContent()) return;
        key.generate();
        hooks.trust = {.keys = {key.publicKey()}, .checked = true};
        // Nothing by path: a request there would fail the run.
        server.answerPrefix(kDownloadPrefix, Answer::withStatus(404));
    }

    bool byContent() const { return GetParam().signedByContent; }

    // Publishes `files` (path, bytes) as the manifest; the files of
    // `indexed` get their block index served, those in `previous` that key.
    void publish(const std::vector<std::pair<std::string, std::string>>& files, const std::set<std::string>& indexed,
                 const std::map<std::string, std::string>& previous = {}) {
        GameManifest m = makeGame(files);
        for (FileEntry& f : m.files) {
            if (previous.count(f.path) != 0) f.previous = previous.at(f.path);
            if (byContent()) server.answer(kObjectsPrefix + f.sha256, Answer::text(readFile(served.path() / f.path)));
            if (indexed.count(f.path) == 0) continue;
            f.blocks = "idx/" + f.sha256;
            const std::string index = blockIndexBytesOf(readFile(served.path() / f.path));
            if (byContent()) f.blocksSha256 = sha256Hex(index);
            server.answer(indexAddress(f), Answer::text(index));
            indexBytes += index.size();
        }
        const std::string json = manifestJson(m);
        server.answer(kManifestPath, Answer::text(json));
        if (byContent()) {
            server.answer(kObjectsPrefix + sha256Hex(json), Answer::text(json));
            const ReleaseStatement statement = statementFor(m.slug, 1, json, hooks.wallClock());
            server.answer(kReleasePath, Answer::text(writeStatement(statement, key)));
        }
        manifest = m;
    }

    std::string indexAddress(const FileEntry& f) const {
        return byContent() ? kObjectsPrefix + f.blocksSha256 : kBlocksPrefix + f.blocks;
    }

    std::string fileAddress(const std::string& rel) const {
        for (const FileEntry& f : manifest.files) {
            if (f.path == rel && byContent()) return kObjectsPrefix + f.sha256;
        }
        return downloadPath(rel);
    }

    uint64_t fetchedOf(const std::string& rel) const { return server.bytesSent(fileAddress(rel)); }

    // A signed release by content asks for nothing by path.
    void expectNothingByPath() const {
        if (!byContent()) return;
        for (const ServedRequest& r : server.requests()) {
            EXPECT_NE(r.path.rfind(kDownloadPrefix, 0), 0u) << r.path;
            EXPECT_NE(r.path.rfind(kBlocksPrefix, 0), 0u) << r.path;
        }
    }

    SecretKey key;
    GameManifest manifest;
    uint64_t indexBytes = 0;
};

TEST_P(InstalledBytesUpdate, RenamedMovedAndDuplicatedFilesFetchNoneOfTheirBytes) {
    const std::string big = randomBytes(32u << 20, 1);
    const std::string world = randomBytes(4u << 20, 2);
    std::string worldV2 = world;
    for (size_t i = 0; i < 300; ++i) worldV2[2000000 + i] = static_cast<char>(~worldV2[2000000 + i]);
    std::vector<std::pair<std::string, std::string>> v2 = {
        {"bin/game", "the program"},    {"bin/game copy", "the program"},   {"data/renamed big.pak", big},
        {"data/world v2.pak", worldV2}, {"new.dat", randomBytes(50000, 3)},
    };
    // The installed version 1.
    writeFile(game / "bin/game", "the program");
    writeFile(game / "data/big.pak", big);
    writeFile(game / "data/world.pak", world);
    for (int i = 0; i < 100; ++i) {
        const std::string bytes = randomBytes(1000 + 37 * static_cast<size_t>(i), 10 + i);
        writeFile(game / ("maps/" + std::to_string(i) + ".map"), bytes);
        v2.emplace_back("levels/" + std::to_string(i) + ".map", bytes);
    }
    publish(v2, {"data/world v2.pak"}, {{"data/world v2.pak", "data/world.pak"}});

    controller().autoStart();
    ASSERT_EQ(settle(controller()), LauncherState::NeedsDownload) << messageOf(controller());
    const LauncherView offered = controller().snapshot();
    // The new file, the index and the changed block: nothing else comes.
    EXPECT_EQ(offered.pendingFiles, 2u);
    EXPECT_GE(offered.pendingBytes, 50000 + indexBytes + 300);
    EXPECT_LE(offered.pendingBytes, 50000 + indexBytes + 2 * kBlock);

    controller().startDownload();
    ASSERT_EQ(settle(controller()), LauncherState::Ready) << messageOf(controller());
    for (const auto& [path, bytes] : v2) {
        EXPECT_TRUE(readFile(game / path) == bytes) << path;
        EXPECT_FALSE(fileExists(partOf(game / path))) << path;
        if (path != "new.dat" && path != "data/world v2.pak") {
            EXPECT_EQ(server.requestCount(fileAddress(path)), 0u) << path;
        }
    }
    EXPECT_EQ(fetchedOf("new.dat"), 50000u);
    EXPECT_LE(fetchedOf("data/world v2.pak"), 2 * kBlock);
    // What the window offered is what came.
    EXPECT_EQ(offered.pendingBytes, fetchedOf("new.dat") + fetchedOf("data/world v2.pak") + indexBytes);
    // The installed version's files the manifest no longer lists stay.
    EXPECT_TRUE(readFile(game / "data/big.pak") == big);
    EXPECT_TRUE(fileExists(game / "maps/99.map"));
    expectNothingByPath();
}

// A check paused while its indexes come goes on when asked (the indexes
// come side by side before any search, so both are asked for again); once
// the searches are done, the next start of the launcher searches nothing.
TEST_P(InstalledBytesUpdate, PausedChecksAndRestartsDoNotSearchAgain) {
    const std::string first = randomBytes(2u << 20, 4);
    const std::string second = randomBytes(8u << 20, 5);
    auto changed = [](std::string bytes) {
        for (size_t i = 0; i < 100; ++i) bytes[1500000 + i] = static_cast<char>(~bytes[1500000 + i]);
        return bytes;
    };
    writeFile(game / "a.pak", first);
    writeFile(game / "b.pak", second);
    publish({{"a.pak", changed(first)}, {"b.pak", changed(second)}}, {"a.pak", "b.pak"});
    const std::string indexA = indexAddress(manifest.files[0]);
    const std::string indexB = indexAddress(manifest.files[1]);
    // b.pak's index (128 blocks) arrives slowly: the check is paused while it comes.
    server.setRateLimit(400);

    controller().autoStart();
    // Both indexes asked for, side by side in whichever order the requests
    // happen to start.
    ASSERT_TRUE(waitFor([&] { return server.requestCount(indexA) == 1 && server.requestCount(indexB) == 1; }));
    controller().pause();
    const LauncherView paused = controller().snapshot();
    EXPECT_EQ(paused.state, LauncherState::Verifying);
    EXPECT_TRUE(paused.checkPaused);

    server.setRateLimit(0);
    controller().recheck(false);
    ASSERT_EQ(settle(controller()), LauncherState::NeedsDownload) << messageOf(controller());
    EXPECT_FALSE(controller().snapshot().checkPaused);
    EXPECT_EQ(server.requestCount(indexA), 2u);
    EXPECT_EQ(server.requestCount(indexB), 2u);

    // The next start: both plans kept, so no index is fetched, and no older
    // copy searched (a search follows its index).
    launcherOwner.reset();
    controller().autoStart();
    ASSERT_EQ(settle(controller()), LauncherState::NeedsDownload) << messageOf(controller());
    EXPECT_EQ(server.requestCount(indexA), 2u);
    EXPECT_EQ(server.requestCount(indexB), 2u);
    EXPECT_LE(controller().snapshot().pendingBytes, 4 * kBlock);
    controller().startDownload();
    ASSERT_EQ(settle(controller()), LauncherState::Ready) << messageOf(controller());
    EXPECT_TRUE(readFile(game / "a.pak") == changed(first));
    EXPECT_TRUE(readFile(game / "b.pak") == changed(second));
    expectNothingByPath();
}

INSTANTIATE_TEST_SUITE_P(Servings, InstalledBytesUpdate,
                         ::testing::Values(Serving{"unsigned_by_path", false}, Serving{"signed_by_content", true}),
                         [](const ::testing::TestParamInfo<Serving>& param) { return std::string(param.param.label); });

}  // namespace

}  // namespace ondrel
