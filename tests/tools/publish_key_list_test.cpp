// `ondrel-publish keys` as a publisher runs it: the versions it writes and
// the copy served as the list in force, that they read with the roots that
// signed them, and the mistakes it refuses with nothing written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "net/key_list.h"
#include "net/release_statement.h"
#include "platform/clock.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/publish_fixture.h"
#include "tools/publish/key_list_publication.h"
#include "tools/publish/signing_key.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

// Roots r1, r2, r3, new roots r4, r5 and release keys k1, k2, each a key
// pair in its own folder as keygen writes it, and a published game.
struct KeyListPublish : PublishFixture {
    // The public halves of r1, r2 and r3 alone. Both list versions are read back with this set, so
    // r4 and r5 count for nothing here even after they have signed.
    RootSet roots;

    // Checks here are EXPECT because a gtest ASSERT returns from the function, which a constructor
    // cannot do. The closing publish() is unsigned and makes the first publication, so the first
    // signed one in these tests is expected to be release 2.
    KeyListPublish() {
        for (const char* name : {"r1", "r2", "r3", "r4", "r5", "k1", "k2"}) {
            std::string error;
            EXPECT_TRUE(writeKeyPair(temp / name, error)) << error;
        }
        for (const char* name : {"r1", "r2", "r3"}) roots.roots.push_back(publicOf(name));
        // Two of the three roots must have signed a list before it reads with this set, which is
        // why the successful runs pass at least two of r1 to r3.
        roots.threshold = 2;
        writeFile(game / "start.sh", "#!/bin/sh\n");
        EXPECT_TRUE(publish().ok);
    }

    std::string secretOf(const std::string& name) const { return (temp / name / kSecretKeyFileName).string(); }
    std::string pubOf(const std::string& name) const { return (temp / name / kPublicKeyFileName).string(); }
    // The result is dereferenced unchecked, so `name` must be one of the folders the constructor
    // filled. Only the first key in the file is used.
    PublicKey publicOf(const std::string& name) const {
        return readPublicKeyFile(temp / name / kPublicKeyFileName)->front();
    }
    std::string listAt(const std::string& name) const { return readFile(out / kKeyListFolder / name); }
};

TEST_F(KeyListPublish, EachListIsTheNextVersionServedAsCurrent) {
    std::string output;
    // r1 and r2 together just meet the threshold of 2. No expiry is given, so this run also shows
    // the default lifetime.
    ASSERT_EQ(runPublisher("keys " + out.string() + " --root-key " + secretOf("r1") + " --root-key " + secretOf("r2") +
                               " --release-key " + pubOf("k1"),
                           output),
              0)
        << output;
    // Reading with the roots checks the signatures too: a value here means the served copy itself
    // is accepted, not merely that a file was written.
    const std::optional<KeyList> first = readKeyList(listAt("current"), roots);
    ASSERT_TRUE(first) << listAt("current");
    EXPECT_EQ(first->version, 1u);
    EXPECT_EQ(first->releaseKeys, std::vector<PublicKey>{publicOf("k1")});
    // The default lifetime is 180 days, 15552000 seconds. The program took its time from the clock
    // a moment before the test does, so 120 seconds of slack are allowed.
    EXPECT_NEAR(static_cast<double>(first->expiresAt - wallClockSeconds()), 180.0 * 86400, 120);

    // The roots hand over to r4 and r5, both of which must sign.
    ASSERT_EQ(runPublisher("keys " + out.string() + " --root-key " + secretOf("r2") + " --root-key " + secretOf("r3") +
                               " --root-key " + secretOf("r4") + " --root-key " + secretOf("r5") + " --release-key " +
                               pubOf("k2") + " --new-root " + pubOf("r4") + " --new-root " + pubOf("r5") +
                               " --threshold 2 --expires 7",
                           output),
              0)
        << output;
    // The served copy must be byte for byte the newest numbered version, so a launcher gets the
    // same signed text under either name.
    EXPECT_EQ(listAt("current"), listAt("2"));
    EXPECT_EQ(readKeyList(listAt("1"), roots)->version, 1u) << "version 1 stays for launchers that missed it";
    // Still read with the old roots, as a launcher that has not yet learned of the handover would.
    // It passes because r2 and r3 signed beside r4 and r5, giving the old set its two signatures.
    const std::optional<KeyList> second = readKeyList(listAt("2"), roots);
    ASSERT_TRUE(second);
    // The new roots replace the old ones instead of joining them, and keep the order of the
    // --new-root options.
    EXPECT_EQ(second->roots, (std::vector<PublicKey>{publicOf("r4"), publicOf("r5")}));
    EXPECT_EQ(second->threshold, 2u);
    EXPECT_NEAR(static_cast<double>(second->expiresAt - wallClockSeconds()), 7.0 * 86400, 120);
}

TEST_F(KeyListPublish, MistakesAreRefusedWithNothingWritten) {
    // fs::permissions replaces the whole mode by default, so the file becomes 0440. The group's
    // read bit is what the case with r3 relies on.
    fs::permissions(temp / "r3" / kSecretKeyFileName, fs::perms::group_read | fs::perms::owner_read);
    // Each case starts from a folder without a key list, and since none may write one, their order
    // does not matter. Status 1 is a refusal; the expiry of 0 days is treated as wrong usage and
    // gives 2.
    const struct {
        const char* label;
        std::string arguments;
        int status;
    } cases[] = {
        {"no root key", "--release-key " + pubOf("k1"), 1},
        {"no release key", "--root-key " + secretOf("r1"), 1},
        {"a public key as a root key", "--root-key " + pubOf("r1") + " --release-key " + pubOf("k1"), 1},
        {"a root key others may read", "--root-key " + secretOf("r3") + " --release-key " + pubOf("k1"), 1},
        {"a secret key as a release key", "--root-key " + secretOf("r1") + " --release-key " + secretOf("k1"), 1},
        {"a release key twice",
         "--root-key " + secretOf("r1") + " --release-key " + pubOf("k1") + " --release-key " + pubOf("k1"), 1},
        {"new roots without a threshold",
         "--root-key " + secretOf("r1") + " --root-key " + secretOf("r4") + " --release-key " + pubOf("k1") +
             " --new-root " + pubOf("r4"),
         1},
        {"a threshold without new roots",
         "--root-key " + secretOf("r1") + " --release-key " + pubOf("k1") + " --threshold 1", 1},
        {"new roots that do not sign",
         "--root-key " + secretOf("r1") + " --root-key " + secretOf("r2") + " --release-key " + pubOf("k1") +
             " --new-root " + pubOf("r4") + " --new-root " + pubOf("r5") + " --threshold 2",
         1},
        {"a threshold above the new roots",
         "--root-key " + secretOf("r1") + " --root-key " + secretOf("r4") + " --release-key " + pubOf("k1") +
             " --new-root " + pubOf("r4") + " --threshold 2",
         1},
        {"an expiry of no days", "--root-key " + secretOf("r1") + " --release-key " + pubOf("k1") + " --expires 0", 2},
        {"a folder that holds no publication", "--root-key " + secretOf("r1") + " --release-key " + pubOf("k1"), 1},
    };
    for (const auto& c : cases) {
        // Picked out by its label, so the text here and in the table must change together. The
        // game folder serves as the target: it exists and holds a file, but was never published
        // into.
        const bool elsewhere = std::string(c.label) == "a folder that holds no publication";
        std::string output;
        EXPECT_EQ(
            runPublisher("keys " + (elsewhere ? (temp / "game").string() : out.string()) + " " + c.arguments, output),
            c.status)
            << c.label << ": " << output;
        // The constructor publishes a game but no key list, so a list written by mistake would be
        // version 1. Both names are checked because a list is stored under its number and again as
        // the one in force.
        EXPECT_FALSE(fs::exists(out / kKeyListFolder / "1")) << c.label;
        EXPECT_FALSE(fs::exists(out / kKeyListFolder / kCurrentKeyListName)) << c.label;
    }
}

// Which keys may sign in a folder with a key list: any key the list in
// force delegates, with no --new-key, and no other (a revoked key, a root, a
// key no list named) unless --new-key says it is meant. Refusals change
// nothing served.
TEST_F(KeyListPublish, TheListInForceSaysWhichKeysMaySign) {
    const std::string signers = " --root-key " + secretOf("r1") + " --root-key " + secretOf("r2");
    const std::string publishArgs = "--quiet --slug test-game --launch start.sh " + game.string() + " " + out.string();
    const std::string resignArgs = "resign " + out.string();
    // The leading space lets the result be appended straight to any of the argument strings.
    const auto with = [&](const char* name) { return " --key " + secretOf(name); };
    // The steps build on one another and must stay in order. Writing list 2 leaves the statement
    // at k1 and release 2; k2 then publishes release 3 without --new-key, though k1 signed the one
    // before. Renewals keep the number, refusals keep everything, and k1 with --new-key makes
    // release 4. The last step needs no --new-key, since list 2 still names k2.
    const struct {
        const char* label;
        std::string arguments;
        int status;
        const char* signer;  // the served statement's key afterwards
        uint64_t release;    // and its release
    } steps[] = {
        {"list 1 delegates k1", "keys " + out.string() + signers + " --release-key " + pubOf("k1"), 0, nullptr, 0},
        {"publish with k1", publishArgs + with("k1"), 0, "k1", 2},
        {"list 2 delegates k2 alone", "keys " + out.string() + signers + " --release-key " + pubOf("k2"), 0, "k1", 2},
        {"publish with k2", publishArgs + with("k2"), 0, "k2", 3},
        {"resign with k2", resignArgs + with("k2"), 0, "k2", 3},
        {"publish with the revoked k1", publishArgs + with("k1"), 1, "k2", 3},
        {"resign with the revoked k1", resignArgs + with("k1"), 1, "k2", 3},
        {"publish with a root", publishArgs + with("r1"), 1, "k2", 3},
        {"publish with the revoked k1, meant", publishArgs + with("k1") + " --new-key", 0, "k1", 4},
        {"resign with k2 again", resignArgs + with("k2"), 0, "k2", 4},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        // The label goes into the file, so the game differs at every step and a publication that
        // should have been refused would show in the served manifest.
        writeFile(game / "start.sh", std::string("#!/bin/sh\n# ") + step.label + "\n");
        // Only compared after a refusal. The first refusal comes after several signed steps, so
        // there is a statement to compare by then.
        const std::string before = readFile(current / kReleaseStatementName);
        std::string output;
        EXPECT_EQ(runPublisher(step.arguments, output), step.status) << output;
        if (step.status != 0) {
            EXPECT_NE(output.find("--new-key"), std::string::npos) << output;
            EXPECT_EQ(readFile(current / kReleaseStatementName), before);
        }
        // After list 1 the served publication is still the constructor's unsigned one, so there is
        // no statement to read.
        if (step.signer == nullptr) continue;
        // Only the expected signer's key is offered, so getting a value proves who signed.
        const std::optional<ReleaseStatement> served =
            readStatement(readFile(current / kReleaseStatementName), {publicOf(step.signer)});
        ASSERT_TRUE(served) << "not signed by " << step.signer;
        EXPECT_EQ(served->release, step.release);
    }

    // A damaged list in force delegates nothing.
    writeFile(out / kKeyListFolder / kCurrentKeyListName, listAt("current") + "release-key x\n");
    std::string output;
    // k2 signed the last step without --new-key and the list named it then. The one line appended
    // since is the only difference, so the refusal comes from the list no longer being accepted.
    EXPECT_EQ(runPublisher(publishArgs + with("k2"), output), 1) << output;
}

}  // namespace

}  // namespace ondrel
