#pragma once
// What the publisher's tests share: a game folder and an output folder in a
// fresh temporary folder, the served manifest as the launcher reads it, and
// small looks into the output folder.
#include <sys/types.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "net/manifest.h"
#include "tests/support/temp_dir.h"
#include "tools/publish/publisher.h"

namespace ondrel {

std::string digestOf(const std::string& bytes);

struct PublishFixture : ::testing::Test {
    TempDir temp;
    std::filesystem::path game = temp / "game";
    std::filesystem::path out = temp / "out";
    std::filesystem::path current = out / kCurrentLink;  // what nginx serves

    PublishFixture() { std::filesystem::create_directories(game); }

    PublishResult publish(const std::string& launch = "start.sh",
                          std::function<void(uint64_t, uint64_t)> progress = {});
    // The manifest as the launcher reads it; fails the test when it would not.
    GameManifest served();
    // Every listed file is in the served tree with the listed size and digest
    // and the same bytes as in the game folder.
    void expectServedMatchesGame();
};

// The generation folders in the output folder, by name.
std::vector<std::string> generations(const std::filesystem::path& out);
std::string joinedProblems(const PublishResult& r);
// Runs the publisher's program (ONDREL_PUBLISH_BINARY) with `arguments`
// (shell words); its exit status, and all it printed in `output`.
int runPublisher(const std::string& arguments, std::string& output);
ino_t inodeOf(const std::filesystem::path& path);  // 0 when it cannot be stat()ed

// A publication in the layout before generations, written as that publisher
// wrote it: the served tree at the top of the output folder, files 0644, and
// its record in the digest cache's text (digest, size, modification ticks
// and path, tab-separated, a line per file in byte-wise order).
void writePreviousLayout(const std::filesystem::path& game, const std::filesystem::path& out,
                         const std::set<std::string>& paths);

}  // namespace ondrel
