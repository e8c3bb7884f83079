// Plans kept between checks: what is written comes back whole, a plan is
// given back only for the file and the older copy it was made for, and a
// file that is damaged, of another folder or malformed anywhere gives none.
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/update/kept_plans.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

namespace {

// Parentheses pick the count-and-character constructor, which gives 64 letters; braces would make
// a string of two characters. The length matters, as the reader turns down a plan whose digest is
// short.
const std::string kDigest(64, 'd');

// Lays the segments end to end, so that callers give only lengths and sources. Lengths 1000, 300
// and 3000 get the offsets 0, 1000 and 1300; with the middle one fetched, reusedBytes is 4000 and
// fetchBytes 300. An offset set by the caller is overwritten.
DeltaPlan planOf(const std::vector<DeltaSegment>& segments) {
    DeltaPlan plan;
    uint64_t offset = 0;
    for (DeltaSegment s : segments) {
        s.offset = offset;
        offset += s.length;
        (s.fromOld ? plan.reusedBytes : plan.fetchBytes) += s.length;
        plan.segments.push_back(s);
    }
    return plan;
}

// The offset in the new file is left for planOf to fill in; `from` is the place in the source.
DeltaSegment copied(uint64_t length, uint64_t from) {
    return {.length = length, .fromOld = true, .oldOffset = from};
}
// Leaves fromOld and oldOffset at their defaults, which planOf counts as bytes to fetch.
DeltaSegment fetched(uint64_t length) {
    return {.length = length};
}

// Both plans sit on the edge of what is valid: the copy of 3000 from 2000 ends exactly at the
// source's 5000 bytes, and the copy of 700 takes the whole second source. The negative mtime and
// the spaces in paths have to survive the text form as well.
KeptPlans samplePlans() {
    KeptPlans plans;
    plans.plans["data/level.pak"] = {.sha256 = kDigest,
                                     .source = "data/level.pak",
                                     .sourceFacts = {.regular = true, .size = 5000, .mtime = -123456789},
                                     .plan = planOf({copied(1000, 0), fetched(300), copied(3000, 2000)})};
    plans.plans["maps/new name.pak"] = {.sha256 = std::string(64, 'e'),
                                        .source = "old maps/name.pak",
                                        .sourceFacts = {.regular = true, .size = 700, .mtime = 42},
                                        .plan = planOf({fetched(10), copied(700, 0)})};
    return plans;
}

// Compares the totals besides the segments, since a plan stores them separately and they could
// differ while the segments agree.
bool samePlan(const DeltaPlan& a, const DeltaPlan& b) {
    if (a.segments.size() != b.segments.size() || a.fetchBytes != b.fetchBytes || a.reusedBytes != b.reusedBytes) {
        return false;
    }
    for (size_t i = 0; i < a.segments.size(); ++i) {
        const DeltaSegment& x = a.segments[i];
        const DeltaSegment& y = b.segments[i];
        if (x.offset != y.offset || x.length != y.length || x.fromOld != y.fromOld || x.oldOffset != y.oldOffset) {
            return false;
        }
    }
    return true;
}

TEST(KeptPlans, WhatIsSavedComesBackForItsFolderOnly) {
    TempDir dir;
    // The test does not create the "data" folder itself, so saving has to work without it.
    const std::filesystem::path file = dir.path() / "data" / "delta_plans";
    const KeptPlans saved = samplePlans();
    ASSERT_TRUE(saveKeptPlans(file, "/games/demo", saved));
    const KeptPlans loaded = loadKeptPlans(file, "/games/demo");
    // Equal counts rule out extra plans, and the lookups below then find a missing one.
    ASSERT_EQ(loaded.plans.size(), saved.plans.size());
    for (const auto& [path, kept] : saved.plans) {
        const KeptPlans::Kept& back = loaded.plans.at(path);
        EXPECT_EQ(back.sha256, kept.sha256) << path;
        EXPECT_EQ(back.source, kept.source) << path;
        EXPECT_EQ(back.sourceFacts.size, kept.sourceFacts.size) << path;
        EXPECT_EQ(back.sourceFacts.mtime, kept.sourceFacts.mtime) << path;
        EXPECT_TRUE(samePlan(back.plan, kept.plan)) << path;
    }
    // Another folder or a missing file shows as empty plans, with no separate error to check.
    EXPECT_TRUE(loadKeptPlans(file, "/games/other").plans.empty());
    EXPECT_TRUE(loadKeptPlans(dir.path() / "missing", "/games/demo").plans.empty());
}

// A check that keeps what the last one kept leaves the file as it is (a
// replacement is a new file: another inode); changed plans replace it.
TEST(KeptPlans, TheSamePlansLeaveTheFileUntouched) {
    TempDir dir;
    const std::filesystem::path file = dir.path() / "delta_plans";
    // Zero stands for a failed stat, so the first reading is checked against it before inodes are
    // compared.
    const auto inode = [&file] {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0 ? info.st_ino : ino_t{0};
    };
    KeptPlans plans = samplePlans();
    ASSERT_TRUE(saveKeptPlans(file, "/games/demo", plans));
    const ino_t first = inode();
    ASSERT_NE(first, ino_t{0});
    ASSERT_TRUE(saveKeptPlans(file, "/games/demo", plans));
    EXPECT_EQ(inode(), first);
    plans.plans.erase(plans.plans.begin());
    ASSERT_TRUE(saveKeptPlans(file, "/games/demo", plans));
    EXPECT_NE(inode(), first);
    EXPECT_EQ(loadKeptPlans(file, "/games/demo").plans.size(), plans.plans.size());
}

TEST(KeptPlans, APlanIsGivenOnlyForItsFileAndSource) {
    const KeptPlans plans = samplePlans();
    // 4300 is the sum of the sample plan's segments, 1000 + 300 + 3000; the case with 4301 differs
    // from it by one byte.
    const FileEntry entry{"data/level.pak", 4300, kDigest};
    const FileFacts facts{.regular = true, .size = 5000, .mtime = -123456789};
    struct Case {
        const char* what;
        FileEntry entry;
        std::string source;
        FileFacts facts;
        bool given;
    };
    // One tick or one byte is enough to make the source another one: the facts must match exactly,
    // not roughly.
    FileFacts touched = facts;
    touched.mtime += 1;
    FileFacts grown = facts;
    grown.size += 1;
    const std::vector<Case> cases = {
        {"the same file and source", entry, "data/level.pak", facts, true},
        {"another version of the file", FileEntry{entry.path, entry.size, std::string(64, 'f')}, entry.path, facts,
         false},
        {"another size of the file", FileEntry{entry.path, 4301, kDigest}, entry.path, facts, false},
        {"another file", FileEntry{"data/other.pak", entry.size, kDigest}, entry.path, facts, false},
        {"another source", entry, "data/level.old", facts, false},
        {"the source touched", entry, entry.path, touched, false},
        {"the source grown", entry, entry.path, grown, false},
        {"the source gone", entry, entry.path, FileFacts{}, false},
    };
    for (const Case& c : cases) {
        const DeltaPlan* found = plans.find(c.entry, c.source, c.facts);
        EXPECT_EQ(found != nullptr, c.given) << c.what;
        // The expectation above does not end the test, so a plan wrongly withheld must not be
        // dereferenced here.
        if (found != nullptr) {
            EXPECT_TRUE(samePlan(*found, plans.plans.at(entry.path).plan)) << c.what;
        }
    }
}

TEST(KeptPlans, AnyDoubtGivesNoPlans) {
    const std::string good = serializeKeptPlans(samplePlans(), "/g");
    KeptPlans read;
    ASSERT_TRUE(parseKeptPlans(good, "/g", read));
    ASSERT_EQ(read.plans.size(), 2u);
    // The head line of the first plan, and its first segment line.
    const size_t head = good.find('\n') + 1;
    // The text is one opening line, then for each plan a head line followed by its segment lines:
    // a length alone is fetched, a length, a tab and an offset is copied. The cases rely on
    // data/level.pak being written first, so this points at the line for 1000 bytes copied from 0.
    const size_t segment = good.find('\n', head) + 1;
    // Works on a fresh copy of the good text, so damage never adds up between cases. A length of 0
    // inserts without removing anything.
    auto replaced = [&](size_t at, size_t length, const std::string& with) {
        std::string text = good;
        return text.replace(at, length, with);
    };
    // Includes the line's newline, so a replacement head must end with one too.
    const std::string firstHead = good.substr(head, segment - head);
    struct Case {
        const char* what;
        std::string text;
    };
    // The copy past the end is off by one byte: 4001 + 1000 is 5001 in a source of 5000. The
    // inserted "5" makes four segments where the head counts three. The doubled plan repeats
    // everything after the opening line.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"another layout", replaced(0, 8, "ONDRPLN0")},
        {"cut inside a plan", good.substr(0, segment + 2)},
        {"a segment line missing", replaced(segment, good.find('\n', segment) + 1 - segment, "")},
        {"a segment more than counted", replaced(segment, 0, "5\n")},
        {"an empty segment", replaced(segment, good.find('\n', segment) - segment, "0\t0")},
        {"a copy past the source's end", replaced(segment, good.find('\n', segment) - segment, "1000\t4001")},
        {"a length that is not a number", replaced(segment, good.find('\n', segment) - segment, "1e3\t0")},
        {"a negative length", replaced(segment, good.find('\n', segment) - segment, "-1000\t0")},
        {"an empty copy offset", replaced(segment, good.find('\n', segment) - segment, "1000\t")},
        {"a plan twice", good + good.substr(head)},
        {"an unsafe path",
         replaced(head, firstHead.size(), "F\t" + kDigest + "\t4300\t5000\t1\t3\t../x\tdata/level.pak\n")},
        {"a short digest",
         replaced(head, firstHead.size(), "F\tabc\t4300\t5000\t1\t3\tdata/level.pak\tdata/level.pak\n")},
        {"no segments", replaced(head, firstHead.size(), "F\t" + kDigest + "\t0\t5000\t1\t0\tdata/x\tdata/x\n")},
        {"a stray line", good + "junk\n"},
    };
    for (const Case& c : cases) {
        // `read` still holds the two good plans when the first case runs, so a refusal must also
        // clear what the caller passed in.
        EXPECT_FALSE(parseKeptPlans(c.text, "/g", read)) << c.what;
        EXPECT_TRUE(read.plans.empty()) << c.what;
    }
}

}  // namespace

}  // namespace ondrel
