// Block indexes in a publication: which files get one, that each one is the
// index of the bytes served, and what a re-publication builds again, links,
// or repairs.
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "storage/block_index.h"
#include "tests/support/block_index_of.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/publish_fixture.h"
#include "tools/publish/block_index_files.h"
#include "tools/publish/publisher.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMiB = 1 << 20;

// The names in a generation's blocks/ folder.
std::set<std::string> blockNames(const fs::path& generation) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(generation / kBlockIndexFolder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

nlink_t linkCount(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_nlink : 0;
}

struct BlocksFixture : PublishFixture {
    fs::path generation(int number) const { return out / kGenerationsFolder / std::to_string(number); }

    // Every file of the served manifest names the index of its bytes when it
    // is 1 MiB or more, and none otherwise; every index served is one of them.
    void expectIndexesMatchTheServedFiles() {
        std::set<std::string> named;
        for (const FileEntry& f : served().files) {
            if (f.size < kBlockIndexFrom) {
                EXPECT_EQ(f.blocks, "") << f.path;
                continue;
            }
            EXPECT_EQ(f.blocks, f.sha256) << f.path;
            EXPECT_EQ(readFile(current / kBlockIndexFolder / f.blocks),
                      blockIndexBytesOf(readFile(current / kServedFilesFolder / f.path)))
                << f.path;
            named.insert(f.blocks);
        }
        EXPECT_EQ(blockNames(current), named);
    }
};

TEST_F(BlocksFixture, FilesOfOneMebibyteAndMoreGetTheIndexOfTheirBytes) {
    const std::string big = randomBytes(3 * kMiB + 17, 1);
    writeFile(game / "start.sh", "run");
    writeFile(game / "just-below.bin", randomBytes(kBlockIndexFrom - 1, 2));
    writeFile(game / "exactly.bin", randomBytes(kBlockIndexFrom, 3));
    writeFile(game / "data/big.bin", big);
    writeFile(game / "data/same-as-big.bin", big);  // the same bytes share one index
    uint64_t reportedTotal = 0;
    const PublishResult r = publish("start.sh", [&](uint64_t, uint64_t total) { reportedTotal = total; });
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    expectServedMatchesGame();
    expectIndexesMatchTheServedFiles();
    EXPECT_EQ(blockNames(current), (std::set<std::string>{digestOf(big), digestOf(readFile(game / "exactly.bin"))}));
    EXPECT_EQ(r.indexedFiles, 3u);
    EXPECT_EQ(r.indexReadBytes, 0u);
    EXPECT_EQ(reportedTotal, r.hashedBytes);  // each file read once, index and all
    // 3 MiB and 17 bytes: 49 blocks of 64 KiB.
    EXPECT_EQ(readFile(current / kBlockIndexFolder / digestOf(big)).size(),
              kBlockIndexHeaderBytes + 49 * kBlockRecordBytes);
    EXPECT_EQ(fs::status(current / kBlockIndexFolder / digestOf(big)).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(current / kBlockIndexFolder).permissions(), fs::perms(0755));
}

// A re-publication builds the index of the changed large file only; the
// unchanged one's index is the previous generation's, linked, and the
// changed file's old index stays with the generation it belongs to.
TEST_F(BlocksFixture, RepublishBuildsOnlyTheChangedFilesIndex) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "same.pak", randomBytes(2 * kMiB, 4));
    writeFile(game / "changes.pak", randomBytes(2 * kMiB + 100, 5));
    ASSERT_TRUE(publish().ok);
    const std::string sameIndex = digestOf(readFile(game / "same.pak"));
    const std::string oldIndex = digestOf(readFile(game / "changes.pak"));

    // A few bytes patched in place, same size, a later time.
    std::string patched = readFile(game / "changes.pak");
    patched.replace(700000, 5, "patch");
    writeFile(game / "changes.pak", patched);
    fs::last_write_time(game / "changes.pak", fs::last_write_time(game / "changes.pak") + std::chrono::seconds(5));
    const PublishResult r = publish();
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    EXPECT_EQ(r.hashedFiles, 1u);
    EXPECT_EQ(r.indexedFiles, 1u);
    EXPECT_EQ(r.indexReadBytes, 0u);
    expectServedMatchesGame();
    expectIndexesMatchTheServedFiles();
    EXPECT_EQ(blockNames(current), (std::set<std::string>{sameIndex, digestOf(patched)}));
    EXPECT_EQ(inodeOf(current / kBlockIndexFolder / sameIndex), inodeOf(generation(1) / kBlockIndexFolder / sameIndex));
    // Generations 1 and 2, and the object store's link; the new index is in 2 only.
    EXPECT_EQ(linkCount(current / kBlockIndexFolder / sameIndex), 2u + 1u);
    EXPECT_EQ(linkCount(current / kBlockIndexFolder / digestOf(patched)), 1u + 1u);
    EXPECT_EQ(blockNames(generation(1)), (std::set<std::string>{sameIndex, oldIndex}));

    // Nothing changed: nothing read, every index linked.
    const PublishResult again = publish();
    ASSERT_TRUE(again.ok) << joinedProblems(again);
    EXPECT_EQ(again.hashedFiles, 0u);
    EXPECT_EQ(again.indexedFiles, 0u);
    EXPECT_EQ(generations(out), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(linkCount(current / kBlockIndexFolder / sameIndex), 2u + 1u);  // generations 2 and 3, the object
    EXPECT_EQ(inodeOf(current / kBlockIndexFolder / digestOf(patched)),
              inodeOf(generation(2) / kBlockIndexFolder / digestOf(patched)));
    expectIndexesMatchTheServedFiles();
}

struct ServedIndexCase {
    const char* label;
    // Spoils the served generation's index of "level.pak" (`index`); `other`
    // is the index of another file of it.
    std::function<void(const fs::path& generation, const fs::path& index, const fs::path& other)> spoil;
    size_t indexed = 1;  // indexes built again
};

void PrintTo(const ServedIndexCase& c, std::ostream* os) {
    *os << c.label;
}

class ServedIndexTest : public BlocksFixture, public ::testing::WithParamInterface<ServedIndexCase> {};

// An unchanged file whose index the served generation lacks or holds
// spoiled (a generation published before indexes had none) is not copied
// again: its index is built from the linked copy, the bytes served.
TEST_P(ServedIndexTest, IsBuiltAgainFromTheLinkedCopy) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "level.pak", randomBytes(kMiB + 1, 6));
    writeFile(game / "other.pak", randomBytes(kMiB + 2, 7));
    ASSERT_TRUE(publish().ok);
    const fs::path blocks = generation(1) / kBlockIndexFolder;
    GetParam().spoil(generation(1), blocks / digestOf(readFile(game / "level.pak")),
                     blocks / digestOf(readFile(game / "other.pak")));

    uint64_t reportedTotal = 0;
    const PublishResult r = publish("start.sh", [&](uint64_t, uint64_t total) { reportedTotal = total; });
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    EXPECT_EQ(r.hashedFiles, 0u);
    const uint64_t read = GetParam().indexed == 1 ? kMiB + 1 : 2 * kMiB + 3;
    EXPECT_EQ(r.indexedFiles, GetParam().indexed);
    EXPECT_EQ(r.indexReadBytes, read);
    EXPECT_EQ(reportedTotal, read);
    EXPECT_EQ(inodeOf(current / kServedFilesFolder / "level.pak"),
              inodeOf(generation(1) / kServedFilesFolder / "level.pak"));
    expectServedMatchesGame();
    expectIndexesMatchTheServedFiles();
}

INSTANTIATE_TEST_SUITE_P(
    Publish, ServedIndexTest,
    ::testing::Values(
        ServedIndexCase{"missing", [](auto&, auto& index, auto&) { fs::remove(index); }},
        ServedIndexCase{"cut_short",
                        [](auto&, auto& index, auto&) { fs::resize_file(index, fs::file_size(index) - 20); }},
        ServedIndexCase{"of_another_file", [](auto&, auto& index, auto& other) { writeFile(index, readFile(other)); }},
        ServedIndexCase{"a_link_to_it",
                        [](auto& generation, auto& index, auto&) {
                            fs::rename(index, generation / "elsewhere");
                            fs::create_symlink(generation / "elsewhere", index);
                        }},
        // Published before indexes: both are built.
        ServedIndexCase{"no_blocks_folder",
                        [](auto& generation, auto&, auto&) { fs::remove_all(generation / kBlockIndexFolder); }, 2}),
    [](const ::testing::TestParamInfo<ServedIndexCase>& param) { return std::string(param.param.label); });

// A served copy changed in place (the record still matches the game's file)
// is found out while its missing index is built: the new generation gets a
// fresh copy of the game's file and the index of those bytes.
TEST_F(BlocksFixture, ServedCopyChangedInPlaceIsCopiedAnew) {
    const std::string level = randomBytes(kMiB + 1, 8);
    writeFile(game / "start.sh", "run");
    writeFile(game / "level.pak", level);
    ASSERT_TRUE(publish().ok);
    fs::remove_all(generation(1) / kBlockIndexFolder);
    std::string damaged = level;
    damaged[12345] = static_cast<char>(damaged[12345] ^ 1);
    const fs::path servedCopy = generation(1) / kServedFilesFolder / "level.pak";
    {
        // In place: the same inode, as an editor writing through would.
        std::FILE* file = std::fopen(servedCopy.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(damaged.data(), 1, damaged.size(), file), damaged.size());
        ASSERT_EQ(std::fclose(file), 0);
    }

    const PublishResult r = publish();
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    EXPECT_EQ(r.hashedFiles, 1u);
    EXPECT_EQ(r.indexedFiles, 1u);
    EXPECT_NE(inodeOf(current / kServedFilesFolder / "level.pak"), inodeOf(servedCopy));
    EXPECT_EQ(readFile(current / kServedFilesFolder / "level.pak"), level);
    expectServedMatchesGame();
    expectIndexesMatchTheServedFiles();
}

// A folder of the layout before generations has no indexes: the first
// publication into it builds them from its files, which stay hard links;
// the next one links them.
TEST_F(BlocksFixture, PreviousLayoutGetsIndexesFromItsLinkedFiles) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "level.pak", randomBytes(kMiB + 300, 9));
    writePreviousLayout(game, out, {"level.pak", "start.sh"});

    PublishResult r = publish();
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    EXPECT_EQ(r.hashedFiles, 0u);
    EXPECT_EQ(r.indexReadBytes, kMiB + 300);
    EXPECT_EQ(inodeOf(current / kServedFilesFolder / "level.pak"), inodeOf(out / "files/level.pak"));
    EXPECT_FALSE(fs::exists(out / kBlockIndexFolder));
    expectServedMatchesGame();
    expectIndexesMatchTheServedFiles();

    r = publish();
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    EXPECT_EQ(r.indexedFiles, 0u);
    const std::string name = digestOf(readFile(game / "level.pak"));
    EXPECT_EQ(inodeOf(current / kBlockIndexFolder / name), inodeOf(generation(1) / kBlockIndexFolder / name));
    expectIndexesMatchTheServedFiles();
}

// The publisher writes an index for exactly the files whose index a reader
// accepts: from 1 MiB up to the largest file an index describes.
TEST(BlockIndexFiles, IndexedSizesAreThoseAReaderAccepts) {
    const uint64_t largest = kMostBlocks * uint64_t{kMaxBlockSize};
    for (const uint64_t size : {uint64_t{0}, kBlockIndexFrom - 1, kBlockIndexFrom, largest, largest + 1}) {
        BlockIndex claimed;
        claimed.blockSize = blockSizeFor(size);
        claimed.fileSize = size;
        claimed.blocks.resize((size + claimed.blockSize - 1) / claimed.blockSize);
        BlockIndex parsed;
        const bool readable = parseBlockIndex(serializeBlockIndex(claimed), parsed);
        EXPECT_EQ(getsBlockIndex(size), readable && size >= kBlockIndexFrom) << size;
        EXPECT_EQ(readable, size <= largest) << size;
    }
}

}  // namespace

}  // namespace ondrel
