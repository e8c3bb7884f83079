// ondrel-publish on real folders: what it publishes, what it refuses, and
// what a re-publication reads again.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/manifest.h"
#include "storage/digest_cache.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/publish_fixture.h"
#include "tools/publish/manifest_json.h"
#include "tools/publish/publisher.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

TEST_F(PublishFixture, PublishesNestedCyrillicAndEmptyFilesExactlyAsTheLauncherReadsThem) {
    const std::string big(3 * 1024 * 1024 + 17, '\x5a');
    writeFile(game / "start.sh", "#!/bin/sh\necho hi\n");
    writeFile(game / "data/deep/er/big.bin", big);
    writeFile(game / "data/empty.cfg", "");
    writeFile(game / "Уровни/первый уровень.txt", "карта");
    writeFile(game / "sub/.ondrel_state", "allowed below the top");
    writeFile(game / ".part", "allowed on its own");
    writeFile(game / "odd name #1 + 100% & 'q'.txt", "x");
    fs::create_directories(game / "empty-folder");

    std::vector<std::pair<uint64_t, uint64_t>> calls;
    const PublishResult r =
        publish("start.sh", [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); });
    ASSERT_TRUE(r.ok) << joinedProblems(r);

    const GameManifest m = served();
    EXPECT_EQ(m.slug, "test-game");
    EXPECT_EQ(m.name, "Тестовая игра");
    EXPECT_EQ(m.launch, "start.sh");
    std::vector<std::string> paths;
    for (const FileEntry& f : m.files) paths.push_back(f.path);
    // Byte-wise order; the empty folder is not listed.
    EXPECT_EQ(paths, (std::vector<std::string>{".part", "data/deep/er/big.bin", "data/empty.cfg",
                                               "odd name #1 + 100% & 'q'.txt", "start.sh", "sub/.ondrel_state",
                                               "Уровни/первый уровень.txt"}));
    expectServedMatchesGame();
    EXPECT_EQ(m.files[2].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(r.files, 7u);
    EXPECT_EQ(r.hashedFiles, 7u);
    EXPECT_EQ(m.totalSize, r.bytes);

    // Progress runs from 0 to everything read, never backwards.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front().first, 0u);
    EXPECT_EQ(calls.back().first, calls.back().second);
    EXPECT_EQ(calls.back().second, r.hashedBytes);
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].first, calls[i - 1].first);

    // The served tree is readable by a web server running as another user.
    struct stat st {};
    ASSERT_EQ(::stat((current / kServedFilesFolder / "data/deep/er/big.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat((current / kServedFilesFolder / "data/deep").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// A symbolic link is published as its target's bytes when the target lies
// inside the game folder; never is anything outside read.
TEST_F(PublishFixture, LinkInsideTheGameIsPublishedAsAFile) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "real/data.bin", "inside");
    fs::create_symlink("real/data.bin", game / "alias.bin");
    fs::create_directories(game / "links");
    fs::create_symlink("../real/data.bin", game / "links/alias2.bin");
    const PublishResult r = publish();
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    EXPECT_EQ(readFile(current / kServedFilesFolder / "alias.bin"), "inside");
    EXPECT_EQ(readFile(current / kServedFilesFolder / "links/alias2.bin"), "inside");
    EXPECT_FALSE(fs::is_symlink(current / kServedFilesFolder / "alias.bin"));
    expectServedMatchesGame();
}

struct RefusalCase {
    const char* label;
    std::function<void(const fs::path& game, const fs::path& outside)> make;
    std::string launch;
    std::vector<std::string> expected;  // every one must appear in the problems
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.label;
}

class RefusalTest : public PublishFixture, public ::testing::WithParamInterface<RefusalCase> {};

// Each refused folder names the offending file, and nothing is published:
// the output folder holds no manifest afterwards.
TEST_P(RefusalTest, RefusesAndNamesTheFile) {
    const RefusalCase& c = GetParam();
    const fs::path outside = temp / "outside";
    writeFile(outside / "secret.txt", "not part of the game");
    writeFile(game / "start.sh", "run");
    c.make(game, outside);
    const PublishResult r = publish(c.launch);
    EXPECT_FALSE(r.ok);
    const std::string all = joinedProblems(r);
    for (const std::string& e : c.expected)
        EXPECT_NE(all.find(e), std::string::npos) << "missing \"" << e << "\" in:\n" << all;
    // Nothing switched, and the unfinished generation is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(current)));
    EXPECT_EQ(generations(out), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RefusalTest,
    ::testing::Values(
        RefusalCase{"cache_name_at_top",
                    [](auto& g, auto&) { writeFile(g / ".ondrel_state", "x"); },
                    "start.sh",
                    {"\".ondrel_state\"", "digest cache"}},
        RefusalCase{"accepted_release_name_at_top",
                    [](auto& g, auto&) { writeFile(g / ".ondrel_release", "x"); },
                    "start.sh",
                    {"\".ondrel_release\"", "releases it accepted"}},
        RefusalCase{"part_file",
                    [](auto& g, auto&) { writeFile(g / "data/level.dat.part", "x"); },
                    "start.sh",
                    {"\"data/level.dat.part\"", ".part"}},
        // A folder where file x's partial download would go.
        RefusalCase{"part_folder",
                    [](auto& g, auto&) {
                        writeFile(g / "x", "x");
                        writeFile(g / "x.part/y", "y");
                    },
                    "start.sh",
                    {"\"x.part/y\"", ".part"}},
        RefusalCase{"cache_name_as_top_folder",
                    [](auto& g, auto&) { writeFile(g / ".ondrel_state/x", "x"); },
                    "start.sh",
                    {"\".ondrel_state/x\"", "digest cache"}},
        // Its partial download's name would be 257 bytes.
        RefusalCase{"name_of_252_bytes",
                    [](auto& g, auto&) { writeFile(g / std::string(252, 'n'), "x"); },
                    "start.sh",
                    {"\"" + std::string(252, 'n') + "\"", "longer than 250 bytes"}},
        RefusalCase{"folder_name_of_251_bytes",
                    [](auto& g, auto&) { writeFile(g / std::string(251, 'd') / "f", "x"); },
                    "start.sh",
                    {"\"" + std::string(251, 'd') + "/f\"", "longer than 250 bytes"}},
        RefusalCase{"link_outside",
                    [](auto& g, auto& o) { fs::create_symlink(o / "secret.txt", g / "leak.txt"); },
                    "start.sh",
                    {"\"leak.txt\"", "outside the game folder"}},
        RefusalCase{"relative_link_outside",
                    [](auto& g, auto&) {
                        fs::create_directories(g / "sub");
                        fs::create_symlink("../../outside/secret.txt", g / "sub" / "up.txt");
                    },
                    "start.sh",
                    {"\"sub/up.txt\"", "outside the game folder"}},
        RefusalCase{"link_to_folder_outside",
                    [](auto& g, auto& o) { fs::create_symlink(o, g / "more"); },
                    "start.sh",
                    {"\"more\"", "outside the game folder"}},
        RefusalCase{"link_to_folder_inside",
                    [](auto& g, auto&) {
                        writeFile(g / "lib/a.so", "x");
                        fs::create_symlink("lib", g / "lib64");
                    },
                    "start.sh",
                    {"\"lib64\"", "not followed"}},
        RefusalCase{"dangling_link",
                    [](auto& g, auto&) { fs::create_symlink("nowhere", g / "gone"); },
                    "start.sh",
                    {"\"gone\"", "cannot be resolved"}},
        RefusalCase{"bad_characters",
                    [](auto& g, auto&) {
                        writeFile(g / "a:b.txt", "x");
                        writeFile(g / "what?", "x");
                        writeFile(g / "tab\there", "x");
                        writeFile(g / "dots/trailing.", "x");
                    },
                    "start.sh",
                    {"\"a:b.txt\"", "\"what?\"", "\"tab\\x09here\"", "\"dots/trailing.\""}},
        RefusalCase{
            "not_utf8", [](auto& g, auto&) { writeFile(g / "caf\xE9.txt", "x"); }, "start.sh", {"not valid UTF-8"}},
        RefusalCase{"fifo",
                    [](auto& g, auto&) { ASSERT_EQ(::mkfifo((g / "pipe").c_str(), 0600), 0); },
                    "start.sh",
                    {"\"pipe\"", "not a regular file"}},
        RefusalCase{"too_long",
                    [](auto& g, auto&) { writeFile(g / "d" / std::string(200, 'a') / std::string(200, 'b'), "x"); },
                    "start.sh",
                    {"longer than 400 bytes"}},
        RefusalCase{"launch_not_a_file", [](auto&, auto&) {}, "bin/game", {"\"bin/game\"", "not a file"}},
        RefusalCase{"launch_unsafe", [](auto&, auto&) {}, "../start.sh", {"\"../start.sh\""}}),
    [](const ::testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.label); });

// Names one step short of what the launcher refuses are published.
TEST_F(PublishFixture, NamesJustInsideTheRuleArePublished) {
    std::string cyrillic;
    for (int i = 0; i < 125; ++i) cyrillic += "ж";  // 250 bytes
    writeFile(game / "start.sh", "run");
    writeFile(game / std::string(250, 'n'), "longest name");
    writeFile(game / "data" / cyrillic, "longest in bytes");
    writeFile(game / "sub/.ondrel_state/x", "the cache name below the top");
    writeFile(game / "dir/.part", "the partial name of no file");
    const PublishResult r = publish();
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    EXPECT_EQ(served().files.size(), 5u);
    expectServedMatchesGame();
}

TEST_F(PublishFixture, RefusesAnEmptyGameABadSlugAndForeignOrNestedOutputFolders) {
    EXPECT_NE(joinedProblems(publish()).find("holds no files"), std::string::npos);

    writeFile(game / "start.sh", "run");
    PublishOptions options{game, out, "bad slug!", "", "start.sh", {}};
    EXPECT_NE(joinedProblems(publishGame(options)).find("slug"), std::string::npos);

    // A folder that is not an earlier publication is never written into: its
    // files would be taken for stale ones.
    const fs::path foreign = temp / "foreign";
    writeFile(foreign / "files/precious.txt", "keep me");
    options = PublishOptions{game, foreign, "g", "", "start.sh", {}};
    EXPECT_NE(joinedProblems(publishGame(options)).find("not empty"), std::string::npos);
    EXPECT_EQ(readFile(foreign / "files/precious.txt"), "keep me");
    EXPECT_FALSE(fs::exists(foreign / ".ondrel_publish_lock"));

    options = PublishOptions{game, game / "published", "g", "", "start.sh", {}};
    EXPECT_NE(joinedProblems(publishGame(options)).find("inside one another"), std::string::npos);
    EXPECT_FALSE(fs::exists(game / "published"));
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
    EXPECT_EQ(again.hashedFiles, 0u);
    EXPECT_EQ(again.hashedBytes, 0u);
    // Unchanged files are the previous generation's copies, linked.
    const fs::path first = out / kGenerationsFolder / "1" / kServedFilesFolder;
    EXPECT_EQ(inodeOf(current / kServedFilesFolder / "same.bin"), inodeOf(first / "same.bin"));

    // Same size, new content and time; a file turning into a folder; a file
    // removed; a served file lost from the tree.
    writeFile(game / "changes.txt", "version 2");
    fs::last_write_time(game / "changes.txt", fs::last_write_time(game / "changes.txt") + std::chrono::seconds(5));
    fs::remove(game / "becomes");
    writeFile(game / "becomes/a-folder.txt", "now a folder");
    fs::remove_all(game / "goes");
    fs::remove(current / kServedFilesFolder / "start.sh");

    uint64_t reportedTotal = 0;
    again = publish("start.sh", [&](uint64_t, uint64_t total) { reportedTotal = total; });
    ASSERT_TRUE(again.ok) << joinedProblems(again);
    EXPECT_EQ(again.hashedFiles, 3u);  // changes.txt, becomes/a-folder.txt, start.sh
    EXPECT_EQ(reportedTotal, again.hashedBytes);
    EXPECT_EQ(again.removedFiles, 2u);  // goes/away.txt and the file "becomes"
    EXPECT_FALSE(fs::exists(current / kServedFilesFolder / "goes"));
    EXPECT_EQ(readFile(current / kServedFilesFolder / "changes.txt"), "version 2");
    EXPECT_EQ(served().files.size(), 4u);
    expectServedMatchesGame();
    // The generation it replaced stays as it was; the one before that is gone.
    EXPECT_EQ(generations(out), (std::vector<std::string>{"2", "3"}));
    const fs::path second = out / kGenerationsFolder / "2" / kServedFilesFolder;
    EXPECT_EQ(readFile(second / "changes.txt"), "version 1");
    EXPECT_EQ(readFile(second / "becomes"), "a file first");
    EXPECT_EQ(inodeOf(current / kServedFilesFolder / "same.bin"), inodeOf(second / "same.bin"));
    EXPECT_NE(inodeOf(current / kServedFilesFolder / "changes.txt"), inodeOf(second / "changes.txt"));
}

// Every file under `root` (following the link `current`) with its bytes.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    const fs::path real = fs::canonical(root, ec);
    if (ec) return tree;
    for (fs::recursive_directory_iterator it(real, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) tree[fs::relative(it->path(), real).string()] = readFile(it->path());
    return tree;
}

// A publication switches manifest and files together, keeps the generation
// it replaced as it was, and clears what a crashed publication left.
TEST_F(PublishFixture, GenerationsSwitchWholeAndThePreviousOneIsKept) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "a.txt", "version 1");
    ASSERT_TRUE(publish().ok);
    const auto first = treeOf(current);
    ASSERT_EQ(first.size(), 5u);  // manifest, record, identities, two files
    EXPECT_EQ(fs::read_symlink(current), fs::path("generations/1"));

    // Publishes the game as it is now and checks that `now` is served whole
    // and `previous` kept exactly as it was served before.
    auto publishAndExpect = [&](const std::string& now, const std::string& previous,
                                const std::map<std::string, std::string>& previousTree) {
        ASSERT_TRUE(publish().ok);
        EXPECT_EQ(fs::read_symlink(current), fs::path(kGenerationsFolder) / now);
        expectServedMatchesGame();
        EXPECT_EQ(generations(out), (std::vector<std::string>{previous, now}));
        EXPECT_EQ(treeOf(out / kGenerationsFolder / previous), previousTree);
    };
    writeFile(game / "a.txt", "version 2, longer");
    publishAndExpect("2", "1", first);

    // A crash left an unfinished generation and the link meant to replace
    // `current`; neither is ever served, and the next publication clears both.
    writeFile(out / kGenerationsFolder / "7" / kServedFilesFolder / "a.txt", "half written");
    fs::create_symlink("generations/7", out / ".ondrel_publish_switch");
    const auto second = treeOf(current);
    writeFile(game / "a.txt", "version 3");
    publishAndExpect("8", "2", second);
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / ".ondrel_publish_switch")));

    // `current` that is not one of the generations is not touched.
    fs::remove(current);
    fs::create_symlink("/", current);
    EXPECT_NE(joinedProblems(publish()).find("is not a link to one of the folders"), std::string::npos);
    EXPECT_EQ(fs::read_symlink(current), fs::path("/"));
}

// Everything in the output folder but the generations and their objects, with
// bytes and times.
std::map<std::string, std::pair<std::string, fs::file_time_type>> previousLayoutOf(const fs::path& out) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(out, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), out).string();
        if (rel.rfind(kGenerationsFolder, 0) != 0 && rel.rfind(kObjectsFolder, 0) != 0 && it->is_regular_file())
            tree[rel] = {readFile(it->path()), fs::last_write_time(it->path())};
    }
    return tree;
}

struct PreviousLayoutCase {
    const char* label;
    std::function<void(const fs::path& out)> alter;  // applied to the previous publication
    bool accepted;
    std::set<std::string> read{};  // files the first publication into it reads
    size_t removed = 0;            // files it no longer publishes
    uint64_t generation = 1;       // the generation it builds
};

void PrintTo(const PreviousLayoutCase& c, std::ostream* os) {
    *os << c.label;
}

class PreviousLayoutTest : public PublishFixture, public ::testing::WithParamInterface<PreviousLayoutCase> {};

// A folder published before generations existed is published into: its
// unchanged files are linked, not read, and its top-level files stay as they
// were, as nginx configured the old way keeps serving them. Anything foreign
// beside them still refuses the folder.
TEST_P(PreviousLayoutTest, PublishesIntoItAndLeavesItsFilesAlone) {
    const PreviousLayoutCase& c = GetParam();
    writeFile(game / "start.sh", "run");
    writeFile(game / "same.bin", std::string(100000, 's'));
    writeFile(game / "changes.txt", "version 1");
    writeFile(game / "goes/away.txt", "old");
    writePreviousLayout(game, out, {"changes.txt", "goes/away.txt", "same.bin", "start.sh"});
    c.alter(out);
    const auto before = previousLayoutOf(out);

    writeFile(game / "changes.txt", "version 2, longer");
    writeFile(game / "new.txt", "new");
    fs::remove_all(game / "goes");
    uint64_t reportedTotal = 0;
    PublishResult r = publish("start.sh", [&](uint64_t, uint64_t total) { reportedTotal = total; });
    EXPECT_EQ(previousLayoutOf(out), before) << "the previous layout changed";
    if (!c.accepted) {
        EXPECT_NE(joinedProblems(r).find("not empty"), std::string::npos) << joinedProblems(r);
        EXPECT_FALSE(fs::exists(fs::symlink_status(current)));
        EXPECT_FALSE(fs::exists(out / kGenerationsFolder));
        return;
    }
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    const std::string first = std::to_string(c.generation);
    EXPECT_EQ(fs::read_symlink(current), fs::path(kGenerationsFolder) / first);
    EXPECT_EQ(generations(out), std::vector<std::string>{first});
    expectServedMatchesGame();
    uint64_t readBytes = 0;
    for (const std::string& path : c.read) readBytes += fs::file_size(game / path);
    EXPECT_EQ(r.hashedFiles, c.read.size());
    EXPECT_EQ(r.hashedBytes, readBytes);
    EXPECT_EQ(reportedTotal, readBytes);
    EXPECT_EQ(r.removedFiles, c.removed);
    for (const std::string path : {"start.sh", "same.bin"}) {
        if (c.read.count(path)) continue;
        EXPECT_EQ(inodeOf(current / kServedFilesFolder / path), inodeOf(out / "files" / path)) << path;
    }
    EXPECT_TRUE(r.previousLayoutLeft);

    // The next one is a switch between generations; the old files still stay.
    writeFile(game / "changes.txt", "version 3");
    r = publish();
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    const std::string second = std::to_string(c.generation + 1);
    EXPECT_EQ(fs::read_symlink(current), fs::path(kGenerationsFolder) / second);
    EXPECT_EQ(generations(out), (std::vector<std::string>{first, second}));
    EXPECT_EQ(r.hashedFiles, 1u);
    EXPECT_EQ(inodeOf(current / kServedFilesFolder / "same.bin"),
              inodeOf(out / kGenerationsFolder / first / kServedFilesFolder / "same.bin"));
    expectServedMatchesGame();
    EXPECT_EQ(previousLayoutOf(out), before) << "the previous layout changed";
    EXPECT_TRUE(r.previousLayoutLeft);

    // Once the operator removed them, nothing served goes with them. The
    // removed links moved the change time of the copies they shared, so
    // those are read once more (an in-place edit moves it too), then trusted.
    size_t shared = 0;
    for (const std::string path : {"start.sh", "same.bin"})
        shared += inodeOf(current / kServedFilesFolder / path) == inodeOf(out / "files" / path) ? 1 : 0;
    for (const char* name : {"files", "manifest.json", ".ondrel_publish_state"}) fs::remove_all(out / name);
    expectServedMatchesGame();
    r = publish();
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    EXPECT_EQ(r.hashedFiles, shared);
    EXPECT_FALSE(r.previousLayoutLeft);
    r = publish();
    ASSERT_TRUE(r.ok) << joinedProblems(r);
    EXPECT_EQ(r.hashedFiles, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, PreviousLayoutTest,
    ::testing::Values(
        PreviousLayoutCase{"as_published", [](auto&) {}, true, {"changes.txt", "new.txt"}, 1},
        PreviousLayoutCase{"with_what_a_crashed_run_left",
                           [](auto& out) { writeFile(out / ".ondrel_publish_staging/2", "half"); },
                           true,
                           {"changes.txt", "new.txt"},
                           1},
        // A first publication into it crashed: its unfinished generation goes.
        PreviousLayoutCase{"after_a_crashed_first_publication",
                           [](auto& out) { writeFile(out / "generations/1/files/same.bin", "half"); },
                           true,
                           {"changes.txt", "new.txt"},
                           1,
                           2},
        PreviousLayoutCase{"served_copy_lost",
                           [](auto& out) { fs::remove(out / "files/start.sh"); },
                           true,
                           {"changes.txt", "new.txt", "start.sh"},
                           1},
        // Its first run was refused after writing the empty record.
        PreviousLayoutCase{"only_the_first_runs_record",
                           [](auto& out) {
                               fs::remove_all(out / "files");
                               fs::remove(out / "manifest.json");
                               writeFile(out / ".ondrel_publish_state", "");
                           },
                           true,
                           {"changes.txt", "new.txt", "same.bin", "start.sh"},
                           0},
        PreviousLayoutCase{"foreign_file_beside_it", [](auto& out) { writeFile(out / "notes.txt", "mine"); }, false},
        PreviousLayoutCase{"no_record", [](auto& out) { fs::remove(out / ".ondrel_publish_state"); }, false},
        PreviousLayoutCase{"record_is_a_link",
                           [](auto& out) {
                               fs::rename(out / ".ondrel_publish_state", out / "files/record");
                               fs::create_symlink("files/record", out / ".ondrel_publish_state");
                           },
                           false}),
    [](const ::testing::TestParamInfo<PreviousLayoutCase>& param) { return std::string(param.param.label); });

// Sets the soft file-size limit (RLIMIT_FSIZE) for its lifetime. A write past
// it fails with EFBIG, as on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved_;
        lower.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

// A re-publication that runs out of room at any step (a changed file, the
// manifest, the record) leaves every served file and the manifest exactly as
// they were; the first limit with room enough switches everything at once.
TEST_F(PublishFixture, FileSizeLimitAtEveryStepLeavesThePreviousGenerationServing) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "a.txt", "one");
    writeFile(game / "keep.bin", std::string(30000, 'k'));
    ASSERT_TRUE(publish().ok);
    const auto before = treeOf(current);
    const fs::path link = fs::read_symlink(current);

    writeFile(game / "a.txt", "two, and longer");
    writeFile(game / "new.bin", std::string(20000, 'n'));
    // Enough names that the manifest and the record outgrow new.bin.
    for (int i = 0; i < 200; ++i)
        writeFile(game / "levels" / ("level with a rather long descriptive name " + std::to_string(i) + ".txt"), "x");

    std::set<std::string> stages;
    bool published = false;
    for (rlim_t limit = 1024; limit <= 96 * 1024 && !published; limit += 1024) {
        PublishResult r;
        {
            const FileSizeLimit small(limit);
            r = publish();
        }
        if (r.ok) {
            published = true;
            expectServedMatchesGame();
            EXPECT_EQ(served().files.size(), 204u);
            EXPECT_EQ(generations(out), (std::vector<std::string>{"1", "2"}));
            EXPECT_EQ(treeOf(out / kGenerationsFolder / "1"), before) << "the previous generation changed";
            break;
        }
        const std::string all = joinedProblems(r);
        if (all.find("cannot publish \"new.bin\"") != std::string::npos) stages.insert("copy");
        if (all.find(kManifestFileName) != std::string::npos) stages.insert("manifest");
        if (all.find(kPublishStateName) != std::string::npos) stages.insert("record");
        ASSERT_EQ(fs::read_symlink(current), link) << "limit " << limit << ": " << all;
        ASSERT_TRUE(treeOf(current) == before) << "limit " << limit << " changed what is served: " << all;
        ASSERT_EQ(generations(out), std::vector<std::string>{"1"}) << "limit " << limit;
    }
    EXPECT_TRUE(published);
    EXPECT_TRUE(stages.count("copy"));
    EXPECT_TRUE(stages.count("manifest"));
}

// Two publications into one folder at once: the second one stops at once.
TEST_F(PublishFixture, OnePublicationAtATime) {
    writeFile(game / "start.sh", "run");
    ASSERT_TRUE(publish().ok);
    const int held = ::open((out / ".ondrel_publish_lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_NE(joinedProblems(publish()).find("another publication"), std::string::npos);
    ::close(held);
    EXPECT_TRUE(publish().ok);
}

// A refused re-publication leaves the previous one serving, unchanged.
TEST_F(PublishFixture, RefusedRepublishKeepsThePreviousPublication) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "a.txt", "one");
    ASSERT_TRUE(publish().ok);
    const auto before = treeOf(current);

    writeFile(game / "a.txt", "two, longer");
    writeFile(game / "bad|name", "x");
    EXPECT_FALSE(publish().ok);
    EXPECT_EQ(treeOf(current), before);
    EXPECT_EQ(readFile(current / kServedFilesFolder / "a.txt"), "one");
    EXPECT_EQ(generations(out), std::vector<std::string>{"1"});
}

TEST(ManifestJson, NamesWithQuotesControlsAndAnyUtf8ReadBackUnchanged) {
    GameManifest m;
    m.slug = "g";
    m.launch = "bin/игра 'x' #1 100%";
    m.files.push_back({m.launch, 1, std::string(64, 'a')});
    for (const std::string& name :
         {std::string("Игра \"Сага\" \\ часть 2"), std::string("tab\tnew\nline\r\x01\x1f\x7f"),
          std::string("emoji \xF0\x9F\x8E\xAE and \xE2\x80\xA8 separator"), std::string("/\\/")}) {
        m.name = name;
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
    const Case cases[] = {
        {"plain", true},
        {"Уровни", true},
        {"\xF0\x9F\x8E\xAE", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xC0\x80", false},          // overlong NUL
        {"\xE0\x80\xAF", false},      // overlong slash
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xD0", false},              // cut short
        {"\x80", false},              // lone continuation
        {"\xFF", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

// The command itself: exit status 2 for wrong usage, 1 with the offending
// file on the error stream for a refusal, 0 with a summary for success.
TEST_F(PublishFixture, CommandLine) {
    auto run = [&](const std::string& args, std::string& output) {
        const std::string command = std::string(ONDREL_PUBLISH_BINARY) + " " + args + " 2>&1";
        output.clear();
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return -1;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        const int status = ::pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    writeFile(game / "start.sh", "run");
    writeFile(game / "x.part", "x");
    const std::string folders = "'" + game.string() + "' '" + out.string() + "'";
    std::string output;
    EXPECT_EQ(run(folders + " --launch start.sh", output), 2);
    EXPECT_NE(output.find("--slug is required"), std::string::npos) << output;
    EXPECT_EQ(run("--slug g --launch start.sh", output), 2);
    EXPECT_EQ(run(folders + " --slug g --launch start.sh --bogus", output), 2);

    EXPECT_EQ(run(folders + " --slug g --launch start.sh", output), 1);
    EXPECT_NE(output.find("refused \"x.part\""), std::string::npos) << output;

    fs::remove(game / "x.part");
    writeFile(game / "big.bin", std::string(2 * 1024 * 1024, 'b'));
    EXPECT_EQ(run(folders + " --slug=g --name='Демо' --launch=start.sh", output), 0) << output;
    EXPECT_NE(output.find("published 2 files"), std::string::npos) << output;
    EXPECT_NE(output.find("(100%)"), std::string::npos) << output;
    EXPECT_NE(readFile(current / kManifestFileName).find("\"name\":\"Демо\""), std::string::npos);
    EXPECT_EQ(output.find("render deploy/nginx.conf anew"), std::string::npos) << output;

    // Into a folder of the layout before generations: the operator is told
    // that nginx serves its top-level files until it is configured anew.
    const fs::path old = temp / "old";
    writePreviousLayout(game, old, {"big.bin", "start.sh"});
    EXPECT_EQ(run("'" + game.string() + "' '" + old.string() + "' --slug g --launch start.sh", output), 0) << output;
    EXPECT_NE(output.find("published 2 files"), std::string::npos) << output;
    EXPECT_NE(output.find("2 unchanged"), std::string::npos) << output;
    EXPECT_NE(output.find("render deploy/nginx.conf anew"), std::string::npos) << output;
}

}  // namespace

}  // namespace ondrel
