// Local copies planned by verification on real game folders: a failing file
// whose bytes an installed file holds is copied from it, and counts nothing
// to download; a source the run would replace or remove, a link, or bytes
// the digest cache vouches for wrongly are never used.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/update/verification.h"
#include "storage/digest_cache.h"
#include "storage/install_layout.h"
#include "tests/support/manifest_json.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

class LocalCopies : public ::testing::Test {
protected:
    LocalCopies() {
        hooks.availableSpace = [](const fs::path&) { return std::optional<uint64_t>(1ull << 40); };
    }

    // A manifest file; on disk at `installedAt` when that is given.
    void listed(const std::string& path, const std::string& bytes, const std::string& installedAt = {}) {
        manifest.files.push_back({path, bytes.size(), sha256Hex(bytes)});
        manifest.totalSize += bytes.size();
        if (!installedAt.empty()) writeFile(game / installedAt, bytes);
    }

    void verify() {
        progress = std::make_unique<ProgressSink>();
        result = verifyInstallation({game, manifest}, *progress, StopToken(stop), hooks);
    }

    // The source of `path`'s local copy; "-" without one.
    std::string sourceOf(const std::string& path) const {
        const auto found = result.deltas.find(path);
        if (found == result.deltas.end()) return "-";
        const DeltaPlan& plan = found->second.plan;
        const bool wholeCopy = plan.segments.size() == 1 && plan.segments[0].fromOld &&
                               plan.segments[0].oldOffset == 0 && plan.fetchBytes == 0 && found->second.indexBytes == 0;
        return wholeCopy ? found->second.source : "not a whole copy";
    }

    std::map<std::string, DigestEntry> cache() const {
        DigestCache loaded;
        loaded.statePath = game / kDigestCacheName;
        loaded.load();
        return loaded.entries;
    }

    TempDir root;
    const fs::path game = root.path() / "demo";
    GameManifest manifest{.slug = "demo", .name = "Demo", .launch = {}, .files = {}, .totalSize = 0};
    LauncherHooks hooks;
    std::atomic<bool> stop{false};
    std::unique_ptr<ProgressSink> progress;
    VerificationResult result;
};

// The layout changes of an update: a file renamed, a folder moved, a file
// duplicated; beside them a changed file that is fetched as before.
TEST_F(LocalCopies, RenamedMovedAndDuplicatedFilesAreCopiedNotFetched) {
    const std::string big = randomBytes(300000, 1);
    listed("bin/game", "program", "bin/game");
    listed("data/renamed.pak", big, "data/old name.pak");
    for (int i = 0; i < 5; ++i) {
        listed("levels/" + std::to_string(i), randomBytes(1000 + i, static_cast<uint64_t>(i)),
               "maps/" + std::to_string(i));
    }
    listed("copy of program", "program");
    listed("changed.dat", "new bytes", "changed.dat");
    writeFile(game / "changed.dat", "old bytes");
    verify();
    ASSERT_EQ(result.ending, Ending::Done);
    EXPECT_EQ(sourceOf("data/renamed.pak"), "data/old name.pak");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(sourceOf("levels/" + std::to_string(i)), "maps/" + std::to_string(i));
    EXPECT_EQ(sourceOf("copy of program"), "bin/game");
    EXPECT_EQ(sourceOf("changed.dat"), "-");
    EXPECT_EQ(result.failing.size(), 8u);
    // Only the changed file comes over the network.
    EXPECT_EQ(result.failingBytes, 9u);
    EXPECT_EQ(result.fetchingFiles, 1u);
    // The unlisted sources were hashed once, shown as checking, and are in the cache now.
    EXPECT_EQ(cache().at("data/old name.pak").sha256, sha256Hex(big));
    EXPECT_EQ(progress->read().bytesHashed, progress->read().bytesToHash);

    // The next check takes their digests from the cache: nothing is read again.
    writeFile(game / "changed.dat", "new bytes");
    verify();
    EXPECT_EQ(sourceOf("data/renamed.pak"), "data/old name.pak");
    EXPECT_EQ(progress->read().bytesToHash, 9u);
}

// Sources the run would change under the copy, and entries that must not be
// followed or trusted, are passed over.
TEST_F(LocalCopies, SourcesTheRunChangesOrThatCannotBeTrustedAreNotUsed) {
    const std::string wanted = randomBytes(5000, 7);
    struct Case {
        const char* name;
        std::function<void()> setUp;  // after the wanted file "new/file" is listed
        std::string source;           // "-": none
    };
    const std::vector<Case> cases = {
        {"an unlisted file", [&] { writeFile(game / "old/file", wanted); }, "old/file"},
        {"a listed file the run replaces",
         [&] {
             listed("old/file", "its new bytes", "old/file");
             writeFile(game / "old/file", wanted);
         },
         "-"},
        {"a file where a listed folder must go",
         [&] {
             writeFile(game / "maps", wanted);
             listed("maps/one", "x");
         },
         "-"},
        {"a file inside a folder where a listed file must go",
         [&] {
             writeFile(game / "maps/inside", wanted);
             listed("maps", "x");
         },
         "-"},
        {"a link to the bytes",
         [&] {
             writeFile(root.path() / "outside", wanted);
             fs::create_directories(game);
             fs::create_symlink(root.path() / "outside", game / "link");
         },
         "-"},
        {"a file under a linked folder",
         [&] {
             writeFile(root.path() / "elsewhere/file", wanted);
             fs::create_directories(game);
             fs::create_directory_symlink(root.path() / "elsewhere", game / "linked");
         },
         "-"},
        {"a partial file", [&] { writeFile(game / "old/file.part", wanted); }, "-"},
        {"another file of the same size", [&] { writeFile(game / "old/file", randomBytes(5000, 8)); }, "-"},
        {"a cache entry vouching for changed bytes",
         [&] {
             writeFile(game / "old/file", randomBytes(5000, 9));
             DigestCache lie;
             lie.statePath = game / kDigestCacheName;
             lie.entries["old/file"] =
                 DigestEntry{.size = 5000, .mtime = mtimeTicks(game / "old/file") + 1, .sha256 = sha256Hex(wanted)};
             lie.save();
         },
         "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(game);
        manifest.files.clear();
        listed("new/file", wanted);
        c.setUp();
        verify();
        ASSERT_EQ(result.ending, Ending::Done);
        EXPECT_EQ(sourceOf("new/file"), c.source);
    }
}

}  // namespace

}  // namespace ondrel
