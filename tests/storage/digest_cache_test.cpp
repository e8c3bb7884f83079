/*
 * Checks how the digest cache turns its state file into a map from path to size, modification time
 * and digest, and back. The format tests write text and load it, or fill the entries, save and
 * compare the file byte for byte. The failure tests also look at the temporary neighbour that a
 * save goes through. The MtimeTicks tests cover the stored time, where 0 also stands for a time
 * that can't be read or represented.
 */
#include "storage/digest_cache.h"
#include "storage/file_io.h"
#include "tests/storage/storage_test_support.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>

namespace ondrel {

namespace fs = std::filesystem;

// Lives in the namespace of DigestEntry, outside the unnamed one, because gtest finds it by
// argument-dependent lookup; a failed comparison then prints the fields instead of raw bytes.
void PrintTo(const DigestEntry& e, std::ostream* out) {
    *out << "{" << e.size << ", " << e.mtime << ", \"" << e.sha256 << "\"}";
}

namespace {

constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();
constexpr int64_t kMaxI64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinI64 = std::numeric_limits<int64_t>::min();
// Tick 0 lies 6437664000 seconds after 1970; ticks are Unix nanoseconds minus this value.
constexpr int64_t kTickEpochNanos = 6437664000000000000;

const std::string kDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

class DigestCacheTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path statePath() const { return dir.path() / "game" / ".ondrel_state"; }
    // Takes a new cache for each text because load() adds to the entries it finds; a shared one
    // would carry keys from one case into the next.
    std::map<std::string, DigestEntry> loadText(const std::string& text) const {
        writeFile(statePath(), text);
        DigestCache cache{statePath(), {}};
        cache.load();
        return cache.entries;
    }
};

TEST_F(DigestCacheTest, LoadFormat) {
    struct Case {
        const char* name;
        std::string text;
        std::map<std::string, DigestEntry> want;
    };
    // The first three tabs end the digest, size and time; the rest up to the line feed is the
    // path, so later tabs belong to the key. A number ends at the first character that doesn't
    // fit: " +12x" gives 12. The length 11 in the NUL case also takes in the literal's terminator,
    // which forms a last line without tabs and is skipped.
    const Case cases[] = {
        {"one line", kDigest + "\t10\t-5\tdata/a.bin\n", {{"data/a.bin", {10, -5, kDigest}}}},
        {"only two tabs is skipped", "abc\t10\t-5\n" + kDigest + "\t1\t2\tok\n", {{"ok", {1, 2, kDigest}}}},
        {"a tab in the path stays in the key", "h\t1\t2\ta\tb\t\n", {{"a\tb\t", {1, 2, "h"}}}},
        {"the later line wins", "h1\t1\t1\tp\nh2\t2\t2\tp\n", {{"p", {2, 2, "h2"}}}},
        {"CR LF keeps the CR in the key", "h\t1\t2\tp\r\n", {{"p\r", {1, 2, "h"}}}},
        {"empty and garbled lines skipped", "\n\ngarbage\n\t\n" + kDigest + "\t3\t4\tx\n\n", {{"x", {3, 4, kDigest}}}},
        {"no line feed at the end", "h\t1\t2\tlast", {{"last", {1, 2, "h"}}}},
        {"empty key and empty fields", "\t\t\t\n", {{"", {0, 0, ""}}}},
        {"wrong digest length stored unchanged", "ABC\t1\t2\tp\n", {{"p", {1, 2, "ABC"}}}},
        {"blanks, signs, trailing text", "h\t +12x\t -34y\tp\n", {{"p", {12, -34, "h"}}}},
        {"no digits read as 0", "h\tabc\t-\tp\n", {{"p", {0, 0, "h"}}}},
        {"too large values clamp",
         "h\t99999999999999999999\t99999999999999999999\tp\n",
         {{"p", {kMaxU64, kMaxI64, "h"}}}},
        {"too small mtime clamps", "h\t1\t-99999999999999999999\tp\n", {{"p", {1, kMinI64, "h"}}}},
        {"limits exactly", "h\t18446744073709551615\t-9223372036854775808\tp\n", {{"p", {kMaxU64, kMinI64, "h"}}}},
        {"a NUL byte is part of the key", std::string("h\t1\t2\ta\0b\n", 11), {{std::string("a\0b", 3), {1, 2, "h"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadText(c.text), c.want);
    }
}

// The first load() finds no file and must leave the given entry alone; the second merges the file
// into it.
TEST_F(DigestCacheTest, LoadAddsToEntriesAndKeepsThemWithoutAFile) {
    DigestCache cache{statePath(), {{"kept", {1, 2, "h"}}}};
    cache.load();
    EXPECT_EQ(cache.entries.size(), 1u);

    writeFile(statePath(), "h2\t3\t4\tnew\n");
    cache.load();
    EXPECT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(cache.entries["new"], (DigestEntry{3, 4, "h2"}));
}

// std::map orders string keys by unsigned bytes, hence B (0x42) first, and the key with a tab
// (0x09) before the one with a slash (0x2f).
TEST_F(DigestCacheTest, SaveWritesTheExactFormatInByteOrder) {
    DigestCache cache{statePath(), {}};
    cache.entries["b"] = {1, -1, "h1"};
    cache.entries["Я/x"] = {2, 0, "h2"};  // bytes 0xd0 0xaf: after every ASCII key
    cache.entries["B"] = {3, 7, "h3"};
    cache.entries["a/b"] = {0, -6437664000000000000, "h4"};
    cache.entries["a\tb"] = {kMaxU64, kMinI64, "h5"};
    ASSERT_TRUE(cache.save());
    EXPECT_EQ(readFile(statePath()),
              "h3\t3\t7\tB\n"
              "h5\t18446744073709551615\t-9223372036854775808\ta\tb\n"
              "h4\t0\t-6437664000000000000\ta/b\n"
              "h1\t1\t-1\tb\n"
              "h2\t2\t0\tЯ/x\n");

    DigestCache back{statePath(), {}};
    back.load();
    EXPECT_EQ(back.entries, cache.entries);
}

TEST_F(DigestCacheTest, SavingNothingLeavesAnEmptyFileAndTheFolder) {
    const fs::path deep = dir.path() / "Games" / "slug" / ".ondrel_state";
    DigestCache cache{deep, {}};
    ASSERT_TRUE(cache.save());
    EXPECT_TRUE(fs::is_regular_file(deep));
    EXPECT_EQ(fs::file_size(deep), 0u);
}

TEST_F(DigestCacheTest, FailedSaveKeepsThePreviousFile) {
    const std::string previous = kDigest + "\t10\t-5\tdata/a.bin\n";
    writeFile(statePath(), previous);
    DigestCache cache{statePath(), {}};
    cache.load();
    // A hundred lines of 75 or 76 bytes plus the loaded one come to over 7,600 bytes, so the save
    // hits the 4096-byte limit partway through.
    for (int i = 0; i < 100; ++i) cache.entries["file" + std::to_string(i)] = {1, 2, kDigest};
    {
        FileSizeLimit diskFull(4096);
        EXPECT_FALSE(cache.save());
    }
    EXPECT_EQ(readFile(statePath()), previous);
    EXPECT_FALSE(fs::exists(replacementPath(statePath())));
}

TEST_F(DigestCacheTest, LeftoverTemporaryFileIsIgnoredAndReplaced) {
    writeFile(statePath(), "h\t1\t2\tp\n");
    // Gives p other values and ends in a cut line, so any use of this file would show in the
    // entries.
    writeFile(replacementPath(statePath()), "x\t9\t9\tp\nx\t9\t9\thalf");
    DigestCache cache{statePath(), {}};
    cache.load();
    EXPECT_EQ(cache.entries, (std::map<std::string, DigestEntry>{{"p", {1, 2, "h"}}}));
    cache.entries["q"] = {3, 4, "h"};
    ASSERT_TRUE(cache.save());
    EXPECT_FALSE(fs::exists(replacementPath(statePath())));
    EXPECT_EQ(readFile(statePath()), "h\t1\t2\tp\nh\t3\t4\tq\n");
}

TEST_F(DigestCacheTest, ReadsWithCloseOnExec) {
    fs::create_directories(statePath().parent_path());
    DigestCache cache{statePath(), {}};
    EXPECT_TRUE(readerClosesOnExec(statePath(), "h\t1\t2\tp\n", [&] { cache.load(); }));
    // Shows that load() really read the line, so the check above didn't pass on a cache that
    // opened nothing.
    EXPECT_EQ(cache.entries.size(), 1u);
}

TEST(MtimeTicks, ArithmeticAndLimits) {
    struct Case {
        int64_t seconds;
        int64_t nanoseconds;
        int64_t ticks;
    };
    // A result is seconds * 10^9 + nanoseconds - kTickEpochNanos, or 0 when out of range. At the
    // low end -2785708036854775808 - 6437664000000000000 is exactly kMinI64. At the high end the
    // limit applies before the subtraction: 9223372036854775808 Unix nanoseconds give 0 although
    // the ticks would fit.
    const Case cases[] = {
        {0, 0, -kTickEpochNanos},
        {6437664000, 0, 0},
        {6437664000, 5, 5},
        {1700000000, 123456789, 1700000000123456789 - kTickEpochNanos},
        // The lowest time that still fits, and one nanosecond before it.
        {-2785708037, 145224192, kMinI64},
        {-2785708037, 145224191, 0},
        // Nanoseconds since 1970 at their limit, and just past it.
        {9223372036, 854775807, kMaxI64 - kTickEpochNanos},
        {9223372036, 854775808, 0},
        {9223372037, 0, 0},
        {kMaxI64, 0, 0},
        {kMinI64, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mtimeTicksFromUnix(c.seconds, c.nanoseconds), c.ticks) << c.seconds << " " << c.nanoseconds;
    }
}

TEST(MtimeTicks, ReadsTheFilesTimeFollowingLinks) {
    TempDir dir;
    const fs::path file = dir / "f";
    writeFile(file, "x");
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(mtimeTicks(file), 1700000000123456789 - kTickEpochNanos);
    fs::create_symlink("f", dir / "link");
    EXPECT_EQ(mtimeTicks(dir / "link"), mtimeTicks(file));
    EXPECT_EQ(mtimeTicks(dir / "missing"), 0);

    // Beyond 2262 nanoseconds since 1970 overflow; ext4 and tmpfs store it.
    const timespec far[2] = {{0, UTIME_OMIT}, {10000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), far, 0), 0);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // 10^10 seconds are 10^19 nanoseconds, above the int64_t limit of about 9.22 * 10^18. A
    // clamped time could give a valid tick count, so the check below would not apply.
    if (info.st_mtim.tv_sec != 10000000000) GTEST_SKIP() << "this file system clamps far times";
    EXPECT_EQ(mtimeTicks(file), 0);
}

TEST(MtimeTicks, PresentDayFilesAreNegativeAndRoundTrip) {
    TempDir dir;
    writeFile(dir / "f", "x");
    const int64_t ticks = mtimeTicks(dir / "f");
    // Also fails for 0, so a time that could not be read doesn't pass.
    EXPECT_LT(ticks, 0);
    DigestCache cache{dir / ".ondrel_state", {{"f", {1, ticks, kDigest}}}};
    ASSERT_TRUE(cache.save());
    DigestCache back{cache.statePath, {}};
    back.load();
    EXPECT_EQ(back.entries.at("f").mtime, ticks);
}

}  // namespace

}  // namespace ondrel
