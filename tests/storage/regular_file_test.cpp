// Opening entries of a game folder: only regular files are opened, close-on-
// exec; links are not followed and FIFOs never block; for writing, whatever
// else stands there is replaced by a fresh file.
#include "storage/regular_file.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/planted_fifo.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace ondrel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each case makes one kind of entry, opens it for reading under a time limit and then asks for its
// size; both calls have to agree on whether it counts as a regular file.
TEST(RegularFile, OnlyRegularFilesAreOpenedAndNothingElseIsTouched) {
    TempDir dir;
    writeFile(dir / "target", "outside");
    struct Case {
        const char* name;
        // Puts the entry at the given path and returns whether that worked; the missing case
        // returns true and makes nothing, so the open meets an empty place.
        std::function<bool(const fs::path&)> make;
        bool regular;
    };
    const Case cases[] = {
        {"file",
         [](const fs::path& p) {
             writeFile(p, "1234");
             return true;
         },
         true},
        {"link",
         [&](const fs::path& p) {
             fs::create_symlink(dir / "target", p);
             return true;
         },
         false},
        {"fifo", plantFifo, false},
        {"folder", [](const fs::path& p) { return fs::create_directory(p); }, false},
        {"missing", [](const fs::path&) { return true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        ASSERT_TRUE(c.make(path));
        UniqueFd fd;
        uint64_t size = 0;
        EXPECT_TRUE(endsWithin(5s, path, [&] { fd = openRegularForReading(path); }));
        EXPECT_EQ(fd.valid(), c.regular);
        if (fd.valid()) {
            EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
        }
        EXPECT_EQ(regularFileSize(path, size), c.regular);
        // The file holds four bytes and the link's target seven, so a size taken through the link
        // would show up as 7. Refused entries must leave the 0 set before the call.
        EXPECT_EQ(size, c.regular ? 4u : 0u);
    }
    EXPECT_EQ(readFile(dir / "target"), "outside");
}

TEST(RegularFile, WritingReplacesWhatIsNotARegularFile) {
    TempDir dir;
    writeFile(dir / "target", "outside");
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> make;
        bool append;
        std::string after;  // the file's contents after writing "new"
    };
    const Case cases[] = {
        {"kept",
         [](const fs::path& p) {
             writeFile(p, "old ");
             return true;
         },
         true, "old new"},
        {"truncated",
         [](const fs::path& p) {
             writeFile(p, "old ");
             return true;
         },
         false, "new"},
        {"link",
         [&](const fs::path& p) {
             // Append is on for this case: had the open followed the link, the new text would land
             // after the target's and read back as "outsidenew" instead of "new".
             fs::create_symlink(dir / "target", p);
             return true;
         },
         true, "new"},
        {"fifo", plantFifo, true, "new"},
        {"missing", [](const fs::path&) { return true; }, true, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        ASSERT_TRUE(c.make(path));
        UniqueFd fd;
        EXPECT_TRUE(endsWithin(5s, path, [&] { fd = openRegularForWriting(path, c.append); }));
        ASSERT_TRUE(fd.valid());
        EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_TRUE(writeAll(fd.get(), "new"));
        // The descriptor is given up before the file is read back by path, and a failure reported
        // at this point fails the test too.
        EXPECT_TRUE(fd.reset());
        EXPECT_FALSE(fs::is_symlink(path));
        EXPECT_EQ(readFile(path), c.after);
    }
    EXPECT_EQ(readFile(dir / "target"), "outside");
    // A folder is the exception to replacing: the open must fail and leave it where it is.
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(openRegularForWriting(dir / "folder", true).valid());
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

}  // namespace

}  // namespace ondrel
