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
    ASSERT_TRUE(recordAcceptedRelease(game, {"https://a.test"}, "quest", 7));  // makes the folder
    ASSERT_TRUE(recordAcceptedRelease(game, {"https://b.test:8443/games dir"}, "quest", 3));
    ASSERT_TRUE(recordAcceptedRelease(game, {"https://a.test"}, "quest-demo", 1));
    EXPECT_EQ(acceptedRelease(game, "https://a.test", "quest"), 7u);
    EXPECT_EQ(acceptedRelease(game, "https://b.test:8443/games dir", "quest"), 3u);
    EXPECT_EQ(acceptedRelease(game, "https://a.test", "quest-demo"), 1u);
    EXPECT_EQ(acceptedRelease(game, "https://a.test/", "quest"), std::nullopt);
    ASSERT_TRUE(recordAcceptedRelease(game, {"https://a.test"}, "quest", 9));
    EXPECT_EQ(acceptedRelease(game, "https://a.test", "quest"), 9u);
    EXPECT_EQ(acceptedRelease(game, "https://b.test:8443/games dir", "quest"), 3u);
    EXPECT_EQ(readFile(game / kAcceptedReleaseName),
              "9 quest https://a.test\n1 quest-demo https://a.test\n3 quest https://b.test:8443/games dir\n");
    // An address that cannot be kept on one line is not recorded.
    EXPECT_FALSE(recordAcceptedRelease(game, {"https://a.test\n5 quest https://a.test"}, "quest", 1));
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
    ASSERT_TRUE(recordAcceptedRelease(game, {key}, "quest", 7, digest));
    EXPECT_EQ(acceptedRelease(game, key, "quest"), 7u);
    EXPECT_EQ(highestAccepted(game, "quest", {key})->manifestSha256, digest);
    EXPECT_EQ(acceptedRelease(game, "https://a.test", "quest"), 4u);
    EXPECT_EQ(highestAccepted(game, "quest", {"https://a.test"})->manifestSha256, "");
    EXPECT_EQ(readFile(game / kAcceptedReleaseName), "4 quest https://a.test\n7 quest " + key + " " + digest + "\n");
    EXPECT_FALSE(recordAcceptedRelease(game, {key + " x"}, "quest", 8, digest)) << "a key source is one word";
}

// The number that counts for a release, from the lines of the file as this
// launcher and earlier ones wrote them: the highest of the sources asked
// for (with "every key", of any signing key's line too), with the manifest
// noted beside it.
struct HighestCase {
    const char* label;
    std::string file;
    std::vector<std::string> sources;
    bool everyKey;
    std::optional<uint64_t> release;
    std::string manifest;
};

void PrintTo(const HighestCase& c, std::ostream* os) {
    *os << c.label;
}

class HighestAccepted : public ::testing::TestWithParam<HighestCase> {};

TEST_P(HighestAccepted, CountsTheLinesOfItsSources) {
    TempDir temp;
    writeFile(temp / kAcceptedReleaseName, GetParam().file);
    const std::optional<AcceptedRelease> found =
        highestAccepted(temp.path(), "quest", GetParam().sources, GetParam().everyKey);
    EXPECT_EQ(found ? std::optional<uint64_t>(found->release) : std::nullopt, GetParam().release);
    if (found) {
        EXPECT_EQ(found->manifestSha256, GetParam().manifest);
    }
}

const std::string kRoots = rootsSource(std::string(64, 'f'));
const std::string kK1 = keySource("k1=");
const std::string kK2 = keySource("k2=");

INSTANTIATE_TEST_SUITE_P(Table, HighestAccepted,
                         ::testing::Values(HighestCase{"nothing_accepted", "", {kRoots, kK2}, true, std::nullopt, ""},
                                           HighestCase{"the_roots_line_over_a_rotated_key",
                                                       "10 quest " + kRoots + " aaa\n10 quest " + kK1 + " aaa\n",
                                                       {kRoots, kK2},
                                                       true,
                                                       10,
                                                       "aaa"},
                                           HighestCase{"a_key_line_of_the_previous_format_under_a_list",
                                                       "10 quest " + kK1 + " aaa\n3 quest " + kK2 + " bbb\n",
                                                       {kRoots, kK2},
                                                       true,
                                                       10,
                                                       "aaa"},
                                           HighestCase{"other_keys_uncounted_without_a_list",
                                                       "10 quest " + kK1 + " aaa\n3 quest " + kK2 + " bbb\n",
                                                       {kK2},
                                                       false,
                                                       3,
                                                       "bbb"},
                                           HighestCase{"an_address_line_counts_without_a_manifest",
                                                       "12 quest https://a.test\n10 quest " + kRoots + " aaa\n",
                                                       {kRoots, "https://a.test"},
                                                       true,
                                                       12,
                                                       ""},
                                           HighestCase{"of_equal_numbers_the_one_with_a_manifest",
                                                       "10 quest https://a.test\n10 quest " + kRoots + " aaa\n",
                                                       {kRoots, "https://a.test"},
                                                       true,
                                                       10,
                                                       "aaa"},
                                           HighestCase{"another_address_and_another_game_uncounted",
                                                       "12 quest https://b.test\n14 quest-demo " + kK1 +
                                                           " ccc\n5 quest " + kRoots + " aaa\n",
                                                       {kRoots, "https://a.test"},
                                                       true,
                                                       5,
                                                       "aaa"}),
                         [](const ::testing::TestParamInfo<HighestCase>& param) {
                             return std::string(param.param.label);
                         });

// The roots' and the key's lines written at once; a line is only ever
// raised, and an earlier launcher's reading of the file (number, slug, the
// rest as its source) still finds its key line whole.
TEST(AcceptedReleases, RecordsEverySourceAndNeverLowersALine) {
    TempDir temp;
    const std::filesystem::path game = temp / "quest";
    const std::string digest(64, 'a');
    writeFile(game / kAcceptedReleaseName, "12 quest " + kK1 + " " + std::string(64, 'c') + "\n");
    ASSERT_TRUE(recordAcceptedRelease(game, {kRoots, kK1}, "quest", 10, digest));
    EXPECT_EQ(readFile(game / kAcceptedReleaseName),
              "12 quest " + kK1 + " " + std::string(64, 'c') + "\n10 quest " + kRoots + " " + digest + "\n");
    ASSERT_TRUE(recordAcceptedRelease(game, {kRoots, kK2}, "quest", 11, digest));
    EXPECT_EQ(acceptedRelease(game, kRoots, "quest"), 11u);
    EXPECT_EQ(acceptedRelease(game, kK2, "quest"), 11u);
    EXPECT_EQ(acceptedRelease(game, kK1, "quest"), 12u);
    EXPECT_FALSE(recordAcceptedRelease(game, {kRoots + " x", kK2}, "quest", 13, digest))
        << "a roots source is one word";
    EXPECT_EQ(acceptedRelease(game, kK2, "quest"), 11u) << "nothing written when one source does not fit";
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
        ASSERT_TRUE(recordAcceptedRelease(game, {"https://other" + std::to_string(i)}, "quest", 5));
    ASSERT_TRUE(recordAcceptedRelease(game, {server}, "quest", 1));
    std::mt19937 random(20261217);
    uint64_t before = 1;
    for (int round = 0; round < 25; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (uint64_t next = before + 1;; ++next) {
                if (!recordAcceptedRelease(game, {server}, "quest", next)) ::_exit(1);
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
