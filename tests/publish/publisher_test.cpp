// ondrel-publish on real folders: what it publishes, what it refuses, and
// what a re-publication reads again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "net/manifest.h"
#include "storage/sha256.h"
#include "tests/support/temp_dir.h"
#include "tools/publish/manifest_json.h"
#include "tools/publish/publisher.h"

namespace fs = std::filesystem;

namespace {

// Hashes the bytes already in memory, so a test can work out a digest from the served copy instead
// of taking the one in the manifest on trust.
std::string digestOf(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return hash.finishHex();
}

// A game folder and an output folder side by side in a fresh temporary folder.
struct PublishFixture : ::testing::Test {
    // Must stay the first member: game and out are built from it in declaration order, and it is
    // destroyed last, after every path that points into it.
    TempDir temp;
    fs::path game = temp / "game";
    fs::path out = temp / "out";

    // Creates just the game folder. The output folder stays a bare path, so the first publish() of
    // a test meets one that does not exist yet.
    PublishFixture() { fs::create_directories(game); }

    // Returns the result without asserting on it, because many tests want the refusal. With the
    // default launch a test has to write start.sh first if the publication is to succeed.
    PublishResult publish(const std::string& launch = "start.sh", std::function<void(uint64_t, uint64_t)> progress = {}) {
        PublishOptions options;
        options.gameFolder = game;
        options.outDir = out;
        options.slug = "test-game";
        options.name = "Тестовая игра";
        options.launch = launch;
        options.progress = std::move(progress);
        return publishGame(options);
    }

    // The manifest as the launcher reads it; fails the test when it would not.
    GameManifest served() {
        GameManifest manifest;
        const ManifestCheck check = checkManifest(readFile(out / kManifestFileName), manifest);
        // An EXPECT, since the fatal ASSERT macros only work in functions returning void. After a
        // failure the caller still gets the manifest in whatever state checkManifest left it.
        EXPECT_EQ(check.problem, ManifestProblem::None) << check.path;
        return manifest;
    }

    // Every listed file is in the served tree with the listed size and digest
    // and the same bytes as in the game folder.
    void expectServedMatchesGame() {
        // The loop binds to a data member of the temporary manifest, which keeps that temporary
        // alive until the loop ends. Going through a function that returns a reference to the list
        // would not.
        for (const FileEntry& f : served().files) {
            const std::string bytes = readFile(out / kServedFilesFolder / f.path);
            EXPECT_EQ(bytes, readFile(game / f.path)) << f.path;
            EXPECT_EQ(f.size, bytes.size()) << f.path;
            EXPECT_EQ(f.sha256, digestOf(bytes)) << f.path;
        }
    }
};

// Gives an empty string when there are no problems, so a search for an expected message also fails
// if the publication was accepted by mistake.
std::string joinedProblems(const PublishResult& r) {
    std::string all;
    for (const std::string& p : r.problems) all += p + "\n";
    return all;
}

TEST_F(PublishFixture, PublishesNestedCyrillicAndEmptyFilesExactlyAsTheLauncherReadsThem) {
    // 3145745 bytes: the odd 17 at the end keep the size from being a multiple of a power-of-two
    // read buffer, so the last read of such a buffer is a short one.
    const std::string big(3 * 1024 * 1024 + 17, '\x5a');
    writeFile(game / "start.sh", "#!/bin/sh\necho hi\n");
    writeFile(game / "data/deep/er/big.bin", big);
    writeFile(game / "data/empty.cfg", "");
    writeFile(game / "Уровни/первый уровень.txt", "карта");
    // This and the next file are near misses of refused names: the same .ondrel_state is refused
    // directly in the game folder, and .part is refused as the ending of a longer name such as
    // level.dat.part.
    writeFile(game / "sub/.ondrel_state", "allowed below the top");
    writeFile(game / ".part", "allowed on its own");
    writeFile(game / "odd name #1 + 100% & 'q'.txt", "x");
    fs::create_directories(game / "empty-folder");

    std::vector<std::pair<uint64_t, uint64_t>> calls;
    const PublishResult r = publish("start.sh", [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); });
    ASSERT_TRUE(r.ok) << joinedProblems(r);

    const GameManifest m = served();
    EXPECT_EQ(m.slug, "test-game");
    EXPECT_EQ(m.name, "Тестовая игра");
    EXPECT_EQ(m.launch, "start.sh");
    // Comparing the whole list checks order and absence together. Bytes have to compare as
    // unsigned: '.' is 0x2E and comes first, while the Cyrillic name starts with 0xD0 and comes
    // last; as signed values it would lead the list.
    std::vector<std::string> paths;
    for (const FileEntry& f : m.files) paths.push_back(f.path);
    // Byte-wise order; the empty folder is not listed.
    EXPECT_EQ(paths, (std::vector<std::string>{".part", "data/deep/er/big.bin", "data/empty.cfg",
                                               "odd name #1 + 100% & 'q'.txt", "start.sh", "sub/.ondrel_state",
                                               "Уровни/первый уровень.txt"}));
    expectServedMatchesGame();
    // Index 2 is data/empty.cfg in the order checked above. The digest is a fixed literal, so this
    // check does not go through digestOf and the Sha256 class behind it.
    EXPECT_EQ(m.files[2].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(r.files, 7u);
    EXPECT_EQ(r.hashedFiles, 7u);
    EXPECT_EQ(m.totalSize, r.bytes);

    // Progress runs from 0 to everything read, never backwards.
    ASSERT_GE(calls.size(), 4u);
    // The size assertion above is fatal, which keeps front() and back() away from an empty vector.
    EXPECT_EQ(calls.front().first, 0u);
    EXPECT_EQ(calls.back().first, calls.back().second);
    EXPECT_EQ(calls.back().second, r.hashedBytes);
    // Equal neighbours are allowed: a report may repeat the same count, it just may not fall.
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].first, calls[i - 1].first);

    // The served tree is readable by a web server running as another user.
    struct stat st {};
    ASSERT_EQ(::stat((out / kServedFilesFolder / "data/deep/er/big.bin").c_str(), &st), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the comparison
    // also fails if one of those is set.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat((out / kServedFilesFolder / "data/deep").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// A symbolic link is published as its target's bytes when the target lies
// inside the game folder; never is anything outside read.
TEST_F(PublishFixture, LinkInsideTheGameIsPublishedAsAFile) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "real/data.bin", "inside");
    fs::create_symlink("real/data.bin", game / "alias.bin");
    fs::create_directories(game / "links");
    // A relative target is resolved from the folder holding the link: from links/,
    // "../real/data.bin" is real/data.bin in the game. Resolved from the game folder itself it
    // would point outside.
    fs::create_symlink("../real/data.bin", game / "links/alias2.bin");
    const PublishResult r = publish();
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    EXPECT_EQ(readFile(out / kServedFilesFolder / "alias.bin"), "inside");
    EXPECT_EQ(readFile(out / kServedFilesFolder / "links/alias2.bin"), "inside");
    // Reading follows links, so the right bytes alone would also be seen through a copied link.
    // This looks at the entry itself.
    EXPECT_FALSE(fs::is_symlink(out / kServedFilesFolder / "alias.bin"));
    expectServedMatchesGame();
}

// One row of the refusal table. make adds the offending entry to a game folder that already holds
// a valid start.sh; expected lists pieces of text searched for in all problems joined, in no
// particular order.
struct RefusalCase {
    const char* label;
    std::function<void(const fs::path& game, const fs::path& outside)> make;
    std::string launch;
    std::vector<std::string> expected;  // every one must appear in the problems
};

// Found by googletest through the argument's namespace; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

// Uses WithParamInterface and not TestWithParam, because PublishFixture already derives from
// ::testing::Test and a second such base would make the class ambiguous.
class RefusalTest : public PublishFixture, public ::testing::WithParamInterface<RefusalCase> {};

// Each refused folder names the offending file, and nothing is published:
// the output folder holds no manifest afterwards.
TEST_P(RefusalTest, RefusesAndNamesTheFile) {
    const RefusalCase& c = GetParam();
    const fs::path outside = temp / "outside";
    writeFile(outside / "secret.txt", "not part of the game");
    // Makes the default launch valid, so that a refusal comes from what the case adds or from the
    // launch it passes.
    writeFile(game / "start.sh", "run");
    c.make(game, outside);
    const PublishResult r = publish(c.launch);
    EXPECT_FALSE(r.ok);
    const std::string all = joinedProblems(r);
    for (const std::string& e : c.expected) EXPECT_NE(all.find(e), std::string::npos) << "missing \"" << e << "\" in:\n" << all;
    EXPECT_FALSE(fs::exists(out / kManifestFileName));
    // start.sh has nothing wrong with it, so its absence shows that a refusal does not publish the
    // acceptable part of a folder.
    EXPECT_FALSE(fs::exists(out / kServedFilesFolder / "start.sh"));
}

// The labels become test names through the last argument, so they must be unique and hold just
// letters, digits and underscores. In too_long the path is 1 + 1 + 200 + 1 + 200 = 403 bytes, over
// the limit of 400, while each name stays short enough for common file systems to create it.
INSTANTIATE_TEST_SUITE_P(
    Folders, RefusalTest,
    ::testing::Values(
        RefusalCase{"cache_name_at_top", [](auto& g, auto&) { writeFile(g / ".ondrel_state", "x"); }, "start.sh",
                    {"\".ondrel_state\"", "digest cache"}},
        RefusalCase{"part_file", [](auto& g, auto&) { writeFile(g / "data/level.dat.part", "x"); }, "start.sh",
                    {"\"data/level.dat.part\"", ".part"}},
        RefusalCase{"link_outside", [](auto& g, auto& o) { fs::create_symlink(o / "secret.txt", g / "leak.txt"); },
                    "start.sh", {"\"leak.txt\"", "outside the game folder"}},
        RefusalCase{"relative_link_outside",
                    [](auto& g, auto&) {
                        fs::create_directories(g / "sub");
                        // From game/sub, two steps up lead to the temporary folder, where outside
                        // lies beside game.
                        fs::create_symlink("../../outside/secret.txt", g / "sub" / "up.txt");
                    }, "start.sh",
                    {"\"sub/up.txt\"", "outside the game folder"}},
        RefusalCase{"link_to_folder_outside", [](auto& g, auto& o) { fs::create_symlink(o, g / "more"); }, "start.sh",
                    {"\"more\"", "outside the game folder"}},
        RefusalCase{"link_to_folder_inside",
                    [](auto& g, auto&) {
                        writeFile(g / "lib/a.so", "x");
                        // The target is inside the game, yet the link is refused: links to files
                        // are published as their bytes, links to folders are not followed.
                        fs::create_symlink("lib", g / "lib64");
                    },
                    "start.sh", {"\"lib64\"", "not followed"}},
        RefusalCase{"dangling_link", [](auto& g, auto&) { fs::create_symlink("nowhere", g / "gone"); }, "start.sh",
                    {"\"gone\"", "cannot be resolved"}},
        RefusalCase{"bad_characters",
                    [](auto& g, auto&) {
                        // Four bad names in one folder, all expected in one result, so checking
                        // has to go on after the first problem. The tab must appear as \x09, which
                        // keeps the message on one line.
                        writeFile(g / "a:b.txt", "x");
                        writeFile(g / "what?", "x");
                        writeFile(g / "tab\there", "x");
                        writeFile(g / "dots/trailing.", "x");
                    },
                    "start.sh", {"\"a:b.txt\"", "\"what?\"", "\"tab\\x09here\"", "\"dots/trailing.\""}},
        RefusalCase{"not_utf8", [](auto& g, auto&) { writeFile(g / "caf\xE9.txt", "x"); }, "start.sh",
                    {"not valid UTF-8"}},
        RefusalCase{"fifo", [](auto& g, auto&) { ASSERT_EQ(::mkfifo((g / "pipe").c_str(), 0600), 0); }, "start.sh",
                    {"\"pipe\"", "not a regular file"}},
        RefusalCase{"too_long", [](auto& g, auto&) { writeFile(g / "d" / std::string(200, 'a') / std::string(200, 'b'), "x"); },
                    "start.sh", {"longer than 400 bytes"}},
        RefusalCase{"launch_not_a_file", [](auto&, auto&) {}, "bin/game", {"\"bin/game\"", "not a file"}},
        RefusalCase{"launch_unsafe", [](auto&, auto&) {}, "../start.sh", {"\"../start.sh\""}}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.label); });

TEST_F(PublishFixture, RefusesAnEmptyGameABadSlugAndForeignOrNestedOutputFolders) {
    EXPECT_NE(joinedProblems(publish()).find("holds no files"), std::string::npos);

    writeFile(game / "start.sh", "run");
    // The values are positional: game folder, output folder, slug, name, launch, progress. Slug,
    // name and launch are all text, so reordering those fields would still compile and mix them up
    // here.
    PublishOptions options{game, out, "bad slug!", "", "start.sh", {}};
    EXPECT_NE(joinedProblems(publishGame(options)).find("slug"), std::string::npos);

    // A folder that is not an earlier publication is never written into: its
    // files would be taken for stale ones.
    const fs::path foreign = temp / "foreign";
    writeFile(foreign / "files/precious.txt", "keep me");
    options = PublishOptions{game, foreign, "g", "", "start.sh", {}};
    EXPECT_NE(joinedProblems(publishGame(options)).find("not empty"), std::string::npos);
    EXPECT_EQ(readFile(foreign / "files/precious.txt"), "keep me");
    // The refusal has to come before the lock file is created, or the foreign folder would be
    // altered by the attempt.
    EXPECT_FALSE(fs::exists(foreign / ".ondrel_publish_lock"));

    options = PublishOptions{game, game / "published", "g", "", "start.sh", {}};
    EXPECT_NE(joinedProblems(publishGame(options)).find("inside one another"), std::string::npos);
    EXPECT_FALSE(fs::exists(game / "published"));
    // The reverse nesting: the game folder now contains the output folder. The launch path is
    // given from the temporary folder, so it names a real file and the nesting is the fault under
    // test.
    options = PublishOptions{temp.path(), out, "g", "", "game/start.sh", {}};
    EXPECT_NE(joinedProblems(publishGame(options)).find("inside one another"), std::string::npos);
}

TEST_F(PublishFixture, RepublishReadsOnlyChangedFilesAndRemovesStaleOnes) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "same.bin", std::string(100000, 's'));
    writeFile(game / "changes.txt", "version 1");
    writeFile(game / "goes/away.txt", "old");
    writeFile(game / "becomes", "a file first");
    ASSERT_TRUE(publish().ok);

    PublishResult again = publish();
    ASSERT_TRUE(again.ok);
    // Nothing changed since the first run, so the digests are carried over from it and no file
    // content is read.
    EXPECT_EQ(again.hashedFiles, 0u);
    EXPECT_EQ(again.hashedBytes, 0u);

    // Same size, new content and time; a file turning into a folder; a file
    // removed; a served file lost from the tree.
    writeFile(game / "changes.txt", "version 2");
    // Both versions are 9 bytes long, so the size gives nothing away. Moving the time 5 seconds on
    // makes the change visible even where the file system's clock is too coarse to tell the two
    // writes apart.
    fs::last_write_time(game / "changes.txt", fs::last_write_time(game / "changes.txt") + std::chrono::seconds(5));
    fs::remove(game / "becomes");
    writeFile(game / "becomes/a-folder.txt", "now a folder");
    fs::remove_all(game / "goes");
    // The source of this one is unchanged, but its served copy is gone, so it has to be read again
    // all the same.
    fs::remove(out / kServedFilesFolder / "start.sh");

    uint64_t reportedTotal = 0;
    again = publish("start.sh", [&](uint64_t, uint64_t total) { reportedTotal = total; });
    ASSERT_TRUE(again.ok) << joinedProblems(again);
    EXPECT_EQ(again.hashedFiles, 3u);  // changes.txt, becomes/a-folder.txt, start.sh
    // The total covers what is read, not the whole game: 9 + 12 + 3 = 24 bytes here, without the
    // 100000 of same.bin.
    EXPECT_EQ(reportedTotal, again.hashedBytes);
    // Counts goes/away.txt. The served file that gives way to a folder of the same name is not
    // counted as removed.
    EXPECT_EQ(again.removedFiles, 1u);
    EXPECT_FALSE(fs::exists(out / kServedFilesFolder / "goes"));
    EXPECT_EQ(readFile(out / kServedFilesFolder / "changes.txt"), "version 2");
    EXPECT_EQ(served().files.size(), 4u);
    expectServedMatchesGame();
    EXPECT_FALSE(fs::exists(out / ".ondrel_publish_staging"));
}

// Two publications into one folder at once: the second one stops at once.
TEST_F(PublishFixture, OnePublicationAtATime) {
    writeFile(game / "start.sh", "run");
    ASSERT_TRUE(publish().ok);
    // Opened without O_CREAT: the lock file from the first publication has to be still there.
    const int held = ::open((out / ".ondrel_publish_lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // flock locks belong to the open file description, so this one conflicts with a separate open
    // of the file even within the same process. LOCK_NB makes the test fail instead of hang if the
    // first publication had kept its lock.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_NE(joinedProblems(publish()).find("another publication"), std::string::npos);
    ::close(held);
    // Closing the descriptor dropped the lock. The file left behind does not count as a running
    // publication.
    EXPECT_TRUE(publish().ok);
}

// A refused re-publication leaves the previous one serving, unchanged.
TEST_F(PublishFixture, RefusedRepublishKeepsThePreviousPublication) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "a.txt", "one");
    ASSERT_TRUE(publish().ok);
    const std::string before = readFile(out / kManifestFileName);

    writeFile(game / "a.txt", "two, longer");
    writeFile(game / "bad|name", "x");
    EXPECT_FALSE(publish().ok);
    EXPECT_EQ(readFile(out / kManifestFileName), before);
    // The kept manifest lists the old size and digest, so the old bytes must stay too; the valid
    // change to a.txt must not slip through beside the refused name.
    EXPECT_EQ(readFile(out / kServedFilesFolder / "a.txt"), "one");
}

TEST(ManifestJson, NamesWithQuotesControlsAndAnyUtf8ReadBackUnchanged) {
    GameManifest m;
    m.slug = "g";
    m.launch = "bin/игра 'x' #1 100%";
    m.files.push_back({m.launch, 1, std::string(64, 'a')});
    for (const std::string& name : {std::string("Игра \"Сага\" \\ часть 2"), std::string("tab\tnew\nline\r\x01\x1f\x7f"),
                                   std::string("emoji \xF0\x9F\x8E\xAE and \xE2\x80\xA8 separator"), std::string("/\\/")}) {
        m.name = name;
        // Fresh for each name, so a value left from the previous round cannot satisfy the checks.
        GameManifest back;
        ASSERT_EQ(checkManifest(manifestJson(m), back).problem, ManifestProblem::None) << " for " << name;
        EXPECT_EQ(back.name, name);
        EXPECT_EQ(back.launch, m.launch);
        EXPECT_EQ(back.files[0].path, m.files[0].path);
    }
    EXPECT_EQ(jsonString(std::string("\x01\"\\", 3)), "\"\\u0001\\\"\\\\\"");
}

TEST(ManifestJson, Utf8Validation) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The limit is tested from both sides: F4 8F BF BF encodes U+10FFFF, the last code point, and
    // F4 90 80 80 would be the next value, U+110000.
    const Case cases[] = {
        {"plain", true},          {"Уровни", true},         {"\xF0\x9F\x8E\xAE", true}, {"\xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},      // overlong NUL
        {"\xE0\x80\xAF", false},  // overlong slash
        {"\xED\xA0\x80", false},  // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xD0", false},          // cut short
        {"\x80", false},          // lone continuation
        {"\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

// The command itself: exit status 2 for wrong usage, 1 with the offending
// file on the error stream for a refusal, 0 with a summary for success.
TEST_F(PublishFixture, CommandLine) {
    // Runs the command through the shell, so callers quote their own arguments, and merges the
    // error stream into the one that popen reads. Gives -1 when the command could not be started
    // or did not exit normally, which matches none of the expected statuses.
    auto run = [&](const std::string& args, std::string& output) {
        const std::string command = std::string(ONDREL_PUBLISH_BINARY) + " " + args + " 2>&1";
        output.clear();
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return -1;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        // Called after reading to the end of the output; closing earlier could cut off a command
        // that is still writing.
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    writeFile(game / "start.sh", "run");
    writeFile(game / "x.part", "x");
    const std::string folders = "'" + game.string() + "' '" + out.string() + "'";
    std::string output;
    // x.part is already in the game folder, yet the status is 2 and not 1: wrong usage is reported
    // ahead of anything wrong with the files.
    EXPECT_EQ(run(folders + " --launch start.sh", output), 2);
    EXPECT_NE(output.find("--slug is required"), std::string::npos) << output;
    EXPECT_EQ(run("--slug g --launch start.sh", output), 2);
    EXPECT_EQ(run(folders + " --slug g --launch start.sh --bogus", output), 2);

    EXPECT_EQ(run(folders + " --slug g --launch start.sh", output), 1);
    EXPECT_NE(output.find("refused \"x.part\""), std::string::npos) << output;

    fs::remove(game / "x.part");
    writeFile(game / "big.bin", std::string(2 * 1024 * 1024, 'b'));
    // Also covers the --option=value spelling; the runs above pass values as separate arguments.
    EXPECT_EQ(run(folders + " --slug=g --name='Демо' --launch=start.sh", output), 0) << output;
    EXPECT_NE(output.find("published 2 files"), std::string::npos) << output;
    EXPECT_NE(output.find("(100%)"), std::string::npos) << output;
    EXPECT_NE(readFile(out / kManifestFileName).find("\"name\":\"Демо\""), std::string::npos);
}

}  // namespace
