// The release numbers a launcher accepted, kept in the game folder: one per
// server and game, never lost to a crash while it is replaced.
#include "storage/accepted_releases.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "storage/install_layout.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

namespace ondrel {

namespace {

TEST(AcceptedReleases, OneNumberPerServerAndGameInTheGameFolder) {
    TempDir temp;
    const std::filesystem::path game = temp / "Games" / "quest";
    EXPECT_EQ(acceptedRelease(game, "https://a.test", "quest"), std::nullopt) << "a fresh folder accepted nothing";
    ASSERT_TRUE(recordAcceptedRelease(game, "https://a.test", "quest", 7));  // makes the folder
    ASSERT_TRUE(recordAcceptedRelease(game, "https://b.test:8443/games dir", "quest", 3));
    ASSERT_TRUE(recordAcceptedRelease(game, "https://a.test", "quest-demo", 1));
    EXPECT_EQ(acceptedRelease(game, "https://a.test", "quest"), 7u);
    EXPECT_EQ(acceptedRelease(game, "https://b.test:8443/games dir", "quest"), 3u);
    EXPECT_EQ(acceptedRelease(game, "https://a.test", "quest-demo"), 1u);
    EXPECT_EQ(acceptedRelease(game, "https://a.test/", "quest"), std::nullopt);
    ASSERT_TRUE(recordAcceptedRelease(game, "https://a.test", "quest", 9));
    EXPECT_EQ(acceptedRelease(game, "https://a.test", "quest"), 9u);
    EXPECT_EQ(acceptedRelease(game, "https://b.test:8443/games dir", "quest"), 3u);
    EXPECT_EQ(readFile(game / kAcceptedReleaseName),
              "9 quest https://a.test\n1 quest-demo https://a.test\n3 quest https://b.test:8443/games dir\n");
    // An address that cannot be kept on one line is not recorded.
    EXPECT_FALSE(recordAcceptedRelease(game, "https://a.test\n5 quest https://a.test", "quest", 1));
    EXPECT_EQ(acceptedRelease(game, "https://a.test", "quest"), 9u);

    // Lines that do not parse are left out; the others still count.
    writeFile(game / kAcceptedReleaseName, "x quest https://a.test\n12 quest https://c.test\n-1\n\n");
    EXPECT_EQ(acceptedRelease(game, "https://a.test", "quest"), std::nullopt);
    EXPECT_EQ(acceptedRelease(game, "https://c.test", "quest"), 12u);
}

// A signing key as the source keeps the accepted manifest's digest on its
// line too; lines by server address, as earlier launchers wrote them, are
// read beside them unchanged.
TEST(AcceptedReleases, KeySourcesKeepTheAcceptedManifestsDigest) {
    TempDir temp;
    const std::filesystem::path game = temp / "quest";
    const std::string key = keySource("FYomV6rarrVCHcqNcG+VVFBol5qL9xtAhcbuHEkqwx4=");
    const std::string digest(64, 'a');
    writeFile(game / kAcceptedReleaseName, "4 quest https://a.test\n");
    ASSERT_TRUE(recordAcceptedRelease(game, key, "quest", 7, digest));
    EXPECT_EQ(acceptedRelease(game, key, "quest"), 7u);
    EXPECT_EQ(acceptedManifest(game, key, "quest"), digest);
    EXPECT_EQ(acceptedRelease(game, "https://a.test", "quest"), 4u);
    EXPECT_EQ(acceptedManifest(game, "https://a.test", "quest"), "");
    EXPECT_EQ(readFile(game / kAcceptedReleaseName), "4 quest https://a.test\n7 quest " + key + " " + digest + "\n");
    EXPECT_FALSE(recordAcceptedRelease(game, key + " x", "quest", 8, digest)) << "a key source is one word";
}

// A process recording ever higher numbers, killed at random moments: each
// time, the file holds the number from before the kill or a later one, and
// the next process records on from there.
TEST(AcceptedReleases, SurvivesSigkillAtAnyPoint) {
    TempDir temp;
    const std::filesystem::path game = temp / "quest";
    const std::string server = "https://a.test";
    // Other lines make the file longer than one write's worth of a record.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(recordAcceptedRelease(game, "https://other" + std::to_string(i), "quest", 5));
    ASSERT_TRUE(recordAcceptedRelease(game, server, "quest", 1));
    std::mt19937 random(20261217);
    uint64_t before = 1;
    for (int round = 0; round < 25; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (uint64_t next = before + 1;; ++next) {
                if (!recordAcceptedRelease(game, server, "quest", next)) ::_exit(1);
            }
        }
        // Once the writer is under way (a loaded machine may start it late),
        // a random moment of its writing.
        const bool wrote = waitFor([&] { return acceptedRelease(game, server, "quest").value_or(0) > before; });
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer gave up in round " << round;
        ASSERT_TRUE(wrote) << "the writer recorded nothing in round " << round;
        const std::optional<uint64_t> now = acceptedRelease(game, server, "quest");
        ASSERT_TRUE(now) << "lost in round " << round;
        EXPECT_GE(*now, before) << "went back in round " << round;
        EXPECT_EQ(acceptedRelease(game, "https://other49", "quest"), 5u) << "another line lost in round " << round;
        before = *now;
    }
}

}  // namespace

}  // namespace ondrel
