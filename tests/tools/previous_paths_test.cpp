// What the publisher writes for the launcher's planning: the "previous" path
// of a large file whose older version lived elsewhere, chosen by blocks
// shared with a removed file, else by a removed file of the same name; paths
// never listed twice; and indexes of the layout before left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/publish_fixture.h"
#include "tools/publish/block_index_files.h"
#include "tools/publish/publisher.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMiB = 1 << 20;
constexpr size_t kBlock = 64 << 10;

struct PreviousPaths : PublishFixture {
    // The served manifest's "previous" of every file, by path.
    std::map<std::string, std::string> previousByPath() {
        std::map<std::string, std::string> previous;
        for (const FileEntry& f : served().files) previous[f.path] = f.previous;
        return previous;
    }
};

TEST_F(PreviousPaths, AMovedOrRenamedLargeFileNamesWhereItsOlderVersionLived) {
    const std::string level = randomBytes(2 * kMiB, 1);
    const std::string archive = randomBytes(3 * kMiB, 2);
    const std::string twin = randomBytes(kMiB + 5, 3);
    writeFile(game / "start.sh", "run");
    writeFile(game / "maps/level.pak", level);
    writeFile(game / "data/archive.pak", archive);
    writeFile(game / "one/same.pak", twin);
    writeFile(game / "two/same.pak", randomBytes(kMiB + 5, 4));
    writeFile(game / "stays.pak", randomBytes(kMiB, 5));
    ASSERT_TRUE(publish().ok);

    // The folder moved with bytes inserted at the level's start (no block
    // boundary lines up any more); the archive renamed with one block
    // changed; a new file sharing nothing; a file whose name two removed
    // files had; a file changed at its own path.
    fs::remove_all(game / "maps");
    writeFile(game / "levels/level.pak", "inserted" + level);
    fs::remove(game / "data/archive.pak");
    std::string changed = archive;
    changed.replace(5 * kBlock, 100, 100, 'x');
    writeFile(game / "data/archive v2.pak", changed);
    writeFile(game / "data/fresh.pak", randomBytes(2 * kMiB, 6));
    fs::remove_all(game / "one");
    fs::remove_all(game / "two");
    writeFile(game / "three/same.pak", randomBytes(kMiB + 5, 7));
    writeFile(game / "stays.pak", randomBytes(kMiB, 8));
    fs::last_write_time(game / "stays.pak", fs::last_write_time(game / "stays.pak") + std::chrono::seconds(5));
    const PublishResult r = publish();
    ASSERT_TRUE(r.ok) << joinedProblems(r);

    const std::map<std::string, std::string> expected = {
        {"start.sh", ""},
        {"levels/level.pak", "maps/level.pak"},
        {"data/archive v2.pak", "data/archive.pak"},
        {"data/fresh.pak", ""},
        {"three/same.pak", ""},
        {"stays.pak", ""},
    };
    EXPECT_EQ(previousByPath(), expected);
}

// Where several removed files share blocks with a new one, the one sharing
// the most wins, and among equals the one of the same file name.
TEST_F(PreviousPaths, TheRemovedFileSharingTheMostBlocksWins) {
    const std::string base = randomBytes(4 * kMiB, 9);
    writeFile(game / "start.sh", "run");
    writeFile(game / "a/few.pak", base.substr(0, kMiB) + randomBytes(3 * kMiB, 10));
    writeFile(game / "a/many.pak", base.substr(0, 3 * kMiB) + randomBytes(kMiB, 11));
    writeFile(game / "b/twin.pak", base.substr(0, 3 * kMiB) + randomBytes(kMiB, 12));
    ASSERT_TRUE(publish().ok);
    fs::remove_all(game / "a");
    fs::remove_all(game / "b");
    writeFile(game / "c/new.pak", base);
    writeFile(game / "c/twin.pak", base + "!");
    ASSERT_TRUE(publish().ok);
    const std::map<std::string, std::string> previous = previousByPath();
    // a/many.pak and b/twin.pak share 48 blocks each with both; a/few.pak 16.
    EXPECT_EQ(previous.at("c/new.pak"), "a/many.pak");
    EXPECT_EQ(previous.at("c/twin.pak"), "b/twin.pak");
}

// A folder holds every name once; names that only look alike (case,
// Unicode normalisation, a link to another file) are different paths.
TEST_F(PreviousPaths, NoPathIsEverListedTwice) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "Data", "upper");
    writeFile(game / "data", "lower");
    writeFile(game / "caf\xc3\xa9", "composed");
    writeFile(game / "cafe\xcc\x81", "decomposed");
    writeFile(game / "dir/file", "in a folder");
    writeFile(game / "dir.pak", "beside the folder");
    fs::create_symlink("dir/file", game / "link");
    ASSERT_TRUE(publish().ok);
    std::set<std::string> paths;
    for (const FileEntry& f : served().files) EXPECT_TRUE(paths.insert(f.path).second) << f.path;
    EXPECT_EQ(paths.size(), 8u);
}

// A served generation of the layout before holds indexes named by the digest
// alone: they are left behind, and the new generation's are built anew.
TEST_F(PreviousPaths, IndexesOfTheLayoutBeforeAreBuiltAnew) {
    const std::string big = randomBytes(kMiB + 1, 13);
    writeFile(game / "start.sh", "run");
    writeFile(game / "big.pak", big);
    ASSERT_TRUE(publish().ok);
    const fs::path blocks = out / kGenerationsFolder / "1" / kBlockIndexFolder;
    std::string earlier = readFile(blocks / blockIndexName(digestOf(big)));
    earlier[7] = '2';
    fs::remove(blocks / blockIndexName(digestOf(big)));
    writeFile(blocks / digestOf(big), earlier);

    const PublishResult r = publish();
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    EXPECT_EQ(r.indexedFiles, 1u);
    EXPECT_EQ(r.indexReadBytes, big.size());
    EXPECT_FALSE(fs::exists(current / kBlockIndexFolder / digestOf(big)));
    EXPECT_EQ(served().files.at(0).blocks, blockIndexName(digestOf(big)));
    EXPECT_EQ(readFile(current / kBlockIndexFolder / blockIndexName(digestOf(big))).substr(0, 8), "ONDRBLK3");
}

}  // namespace

}  // namespace ondrel
