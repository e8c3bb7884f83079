/*
 * Checks replacing a file as a whole and reading one as a whole, on real files in a temporary
 * folder. A replacement goes through a temporary neighbour, follows symbolic links to the file
 * they name, and on failure leaves the target as it was. The tests therefore look at the links and
 * the neighbour as well as at the contents.
 */
#include "storage/file_io.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace ondrel {

namespace fs = std::filesystem;

namespace {

TEST(ReplaceFileContents, ModeWithoutExactBitsFollowsTheUmask) {
    TempDir dir;
    // The umask belongs to the whole process, so it is put back before the first ASSERT, which
    // could leave the test early. With 022 a new file gets 0666 & ~022 = 0644.
    const mode_t old = umask(022);
    const bool written = replaceFileContents(dir / "f", "x", std::nullopt);
    umask(old);
    ASSERT_TRUE(written);
    EXPECT_EQ(fileMode(dir / "f"), 0644u);
    EXPECT_EQ(readFile(dir / "f"), "x");
}

TEST(ReplaceFileContents, LinkChainsAreFollowedToTheLastTarget) {
    TempDir dir;
    writeFile(dir / "real/file", "old");
    fs::create_symlink("real/file", dir / "second");
    fs::create_symlink(dir / "second", dir / "first");  // absolute, then relative
    ASSERT_TRUE(replaceFileContents(dir / "first", "new", 0600));
    EXPECT_EQ(readFile(dir / "real/file"), "new");
    // symlink_status doesn't follow links, so this fails if the save put a regular file in the
    // link's place.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "first")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "second")));
    EXPECT_EQ(fileMode(dir / "real/file"), 0600u);
}

TEST(ReplaceFileContents, LinkToAMissingFileCreatesThatFile) {
    TempDir dir;
    fs::create_directories(dir / "dotfiles");
    fs::create_symlink("dotfiles/conf", dir / "conf");
    ASSERT_TRUE(replaceFileContents(dir / "conf", "new", 0600));
    EXPECT_EQ(readFile(dir / "dotfiles/conf"), "new");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "conf")));
}

TEST(ReplaceFileContents, LinkLoopFailsWithoutTouchingIt) {
    TempDir dir;
    fs::create_symlink("b", dir / "a");
    fs::create_symlink("a", dir / "b");
    EXPECT_FALSE(replaceFileContents(dir / "a", "x", 0600));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "a")));
    EXPECT_EQ(fs::read_symlink(dir / "a"), fs::path("b"));
}

TEST(ReplaceFileContents, FolderInTheWayFailsAndLeavesNoTemporaryFile) {
    TempDir dir;
    // The folder isn't empty, so a rename can't replace it; the temporary file must be removed
    // after that failure.
    fs::create_directories(dir / "f/inside");
    EXPECT_FALSE(replaceFileContents(dir / "f", "x", 0600));
    EXPECT_TRUE(fs::is_directory(dir / "f/inside"));
    EXPECT_FALSE(fs::exists(replacementPath(dir / "f")));
}

// Two savers at once (two launcher windows): the file is always one of the
// two contents, whole, and no temporary file stays behind.
TEST(ReplaceFileContents, ConcurrentSaversTakeTurns) {
    TempDir dir;
    const std::string first(20000, 'a');
    const std::string second(30000, 'b');
    bool allSaved = true;
    auto saver = [&](const std::string& contents, bool& ok) {
        // The call stands before "&& ok" so that each round still saves after an earlier failure.
        for (int i = 0; i < 25; ++i) ok = replaceFileContents(dir / "f", contents, 0600) && ok;
    };
    // One flag per thread avoids a data race; they are read only after both joins.
    bool firstOk = true;
    bool secondOk = true;
    std::thread a(saver, std::cref(first), std::ref(firstOk));
    std::thread b(saver, std::cref(second), std::ref(secondOk));
    for (int i = 0; i < 200; ++i) {
        const std::string now = readFile(dir / "f");
        // Empty reads are skipped because the file may not exist until the first save is done. The
        // two contents differ in length and letter, so a mixed or cut file equals neither.
        if (!now.empty()) allSaved = allSaved && (now == first || now == second);
    }
    a.join();
    b.join();
    EXPECT_TRUE(allSaved);
    EXPECT_TRUE(firstOk && secondOk);
    const std::string last = readFile(dir / "f");
    EXPECT_TRUE(last == first || last == second);
    EXPECT_FALSE(fs::exists(replacementPath(dir / "f")));
}

TEST(ReadWholeFile, ReadsEverythingOrReportsFailure) {
    TempDir dir;
    const std::string big(200000, 'z');
    writeFile(dir / "f", big);
    // The old text must be replaced, not appended to.
    std::string contents = "stale";
    ASSERT_TRUE(readWholeFile(dir / "f", contents));
    EXPECT_EQ(contents, big);
    EXPECT_FALSE(readWholeFile(dir / "missing", contents));
    EXPECT_FALSE(readWholeFile(dir.path(), contents));
}

}  // namespace

}  // namespace ondrel
