// Signed releases and the object store in a publication: the signing key on
// disk, the statement of each release, objects as links of what the kept
// generations serve, and the statement's renewal.
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "net/release_statement.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/publish_fixture.h"
#include "tools/publish/file_identity.h"
#include "tools/publish/publisher.h"
#include "tools/publish/signing_key.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

// Signing takes its time from the options, so a fixed moment lets the tests compare signing and
// expiry times exactly, without slack for a running clock.
constexpr int64_t kNow = 1765000000;
constexpr int64_t kDay = 86400;

// Only the permission bits, with the file type masked off. A file that cannot be examined gives 0,
// which matches none of the modes expected below.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct ReleaseFixture : PublishFixture {
    fs::path keys = temp / "keys";
    // Read back from the file that keygen wrote, so each signed test also covers that round trip.
    // Signing options hold a pointer to it, which stays valid as long as the fixture does.
    SecretKey key;

    ReleaseFixture() {
        std::string error;
        EXPECT_TRUE(writeKeyPair(keys, error)) << error;
        EXPECT_TRUE(readSecretKeyFile(keys / kSecretKeyFileName, key, error)) << error;
    }

    // Publishes in this process rather than through the program, so that a test can choose the
    // signing time and the number of days. A `days` out of range is passed on as it is; the failed
    // signature test depends on that.
    PublishResult publishSigned(int64_t now = kNow, int days = kDefaultExpiryDays) {
        PublishOptions options{
            .gameFolder = game, .outDir = out, .slug = "test-game", .name = {}, .launch = "start.sh"};
        options.signing = {.key = &key, .expiresDays = days, .now = now};
        return publishGame(options);
    }

    // Empty when the statement does not verify with the fixture's own key, so a test that gets a
    // value has checked the signer as well.
    std::optional<ReleaseStatement> servedStatement() {
        return readStatement(readFile(current / kReleaseStatementName), {key.publicKey()});
    }

    // Every regular file of the output folder but the statement, by path,
    // with its bytes and inode.
    std::map<std::string, std::pair<std::string, ino_t>> everythingButTheStatement() {
        // The inode is kept beside the bytes so that a file rewritten with equal content still
        // counts as changed. The statement is left out because a renewal is meant to replace it.
        std::map<std::string, std::pair<std::string, ino_t>> tree;
        // The iterator does not follow links to folders, so `current` is not entered and each
        // generation's files appear once, under their own folder.
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (!entry.is_regular_file() || entry.path().filename() == kReleaseStatementName) continue;
            tree[fs::relative(entry.path(), out).string()] = {readFile(entry.path()), inodeOf(entry.path())};
        }
        return tree;
    }
};

TEST_F(ReleaseFixture, KeygenWritesAPairOnceAndTheSecretStaysPrivate) {
    EXPECT_EQ(modeOf(keys / kSecretKeyFileName), 0600u);
    EXPECT_EQ(modeOf(keys / kPublicKeyFileName), 0644u);
    const std::string pub = readFile(keys / kPublicKeyFileName);
    // The file is one key in text form and the newline that ends it.
    ASSERT_EQ(pub.size(), kPublicKeyTextBytes + 1);
    EXPECT_EQ(readPublicKeys(pub), std::vector<PublicKey>{key.publicKey()});

    // Never over an existing key, whichever half is there.
    const std::string secret = readFile(keys / kSecretKeyFileName);
    std::string error;
    EXPECT_FALSE(writeKeyPair(keys, error));
    EXPECT_NE(error.find("will not overwrite"), std::string::npos) << error;
    // With the public half gone, only the secret one is left to stop keygen. Writing a new pair
    // now would destroy a key that players may already trust.
    fs::remove(keys / kPublicKeyFileName);
    EXPECT_FALSE(writeKeyPair(keys, error));
    EXPECT_EQ(readFile(keys / kSecretKeyFileName), secret);
    EXPECT_FALSE(fs::exists(keys / kPublicKeyFileName)) << "no half pair left";

    // A key others may read is refused, as is a file that holds no key.
    SecretKey other;
    // A single extra bit, read for the group, is enough for a refusal, and the message must name
    // the mode the file should have.
    fs::permissions(keys / kSecretKeyFileName, fs::perms(0640));
    EXPECT_FALSE(readSecretKeyFile(keys / kSecretKeyFileName, other, error));
    EXPECT_NE(error.find("0600"), std::string::npos) << error;
    fs::permissions(keys / kSecretKeyFileName, fs::perms(0600));
    EXPECT_TRUE(readSecretKeyFile(keys / kSecretKeyFileName, other, error)) << error;
    // This file holds the text of a public key. It gets mode 0600 first so that the refusal can
    // only come from its content.
    writeFile(temp / "junk.key", pub);
    fs::permissions(temp / "junk.key", fs::perms(0600));
    EXPECT_FALSE(readSecretKeyFile(temp / "junk.key", other, error));
}

// The program: 0600 whatever the umask, and the secret never in its output,
// also when it signs.
TEST_F(ReleaseFixture, TheProgramNeverPrintsTheSecretKey) {
    std::string output;
    ASSERT_EQ(runPublisher("keygen " + (temp / "k2").string(), output), 0) << output;
    EXPECT_EQ(modeOf(temp / "k2" / kSecretKeyFileName), 0600u);
    const std::string secret = readFile(temp / "k2" / kSecretKeyFileName);
    // Drops the newline at the end of the file, which would otherwise be part of the text searched
    // for.
    const std::string secretText = secret.substr(0, secret.size() - 1);
    // Searching for the first 20 characters also catches a secret that was printed shortened or
    // broken across lines further on.
    EXPECT_EQ(output.find(secretText.substr(0, 20)), std::string::npos) << output;

    writeFile(game / "start.sh", "run");
    const std::string publishArgs = "--quiet --slug g --launch start.sh --key " +
                                    (temp / "k2" / kSecretKeyFileName).string() + " " + game.string() + " " +
                                    out.string();
    ASSERT_EQ(runPublisher(publishArgs, output), 0) << output;
    // Shows that the run really signed with the key; without that, finding no secret in the output
    // would prove little.
    EXPECT_NE(output.find("signed until"), std::string::npos) << output;
    EXPECT_EQ(output.find(secretText.substr(0, 20)), std::string::npos) << output;
    ASSERT_EQ(runPublisher("resign " + out.string() + " --key " + (temp / "k2" / kSecretKeyFileName).string(), output),
              0)
        << output;
    EXPECT_EQ(output.find(secretText.substr(0, 20)), std::string::npos) << output;
    // A second keygen into the same folder must fail with status 1 and leave the secret as it was.
    ASSERT_EQ(runPublisher("keygen " + (temp / "k2").string(), output), 1) << output;
    EXPECT_EQ(readFile(temp / "k2" / kSecretKeyFileName), secret);
}

// The program refuses to publish or renew with another key than the one the
// served statement was signed with (every player trusting that key would
// refuse the next check) and changes nothing; --new-key says the change is meant.
TEST_F(ReleaseFixture, AnotherKeyThanTheServedOneNeedsNewKey) {
    std::string output;
    ASSERT_EQ(runPublisher("keygen " + (temp / "k2").string(), output), 0) << output;
    // The second key is also loaded here, because the table checks statements against its public
    // half.
    SecretKey second;
    std::string error;
    ASSERT_TRUE(readSecretKeyFile(temp / "k2" / kSecretKeyFileName, second, error)) << error;
    const std::string firstKey = " --key " + (keys / kSecretKeyFileName).string();
    const std::string secondKey = " --key " + (temp / "k2" / kSecretKeyFileName).string();
    const std::string publishArgs = "--quiet --slug g --launch start.sh " + game.string() + " " + out.string();
    writeFile(game / "start.sh", "run");
    // Release 1, signed with the fixture's key: the state that the table starts from.
    ASSERT_EQ(runPublisher(publishArgs + firstKey, output), 0) << output;

    struct Case {
        const char* name;
        std::string arguments;
        int status;
        // A reference, so `key` and `second` must outlive the table, as both do here.
        const SecretKey& signer;  // the served statement's key afterwards
        uint64_t release;         // and its release
    };
    // The cases run in order on one folder. Two refusals and a renewal keep release 1, and the
    // handover by resign keeps it too while the signer becomes `second`. From then on the
    // fixture's key is the foreign one: it is refused without --new-key, makes release 2 with it,
    // and needs no option for release 3.
    const Case cases[] = {
        {"publish with another key", publishArgs + secondKey, 1, key, 1},
        {"resign with another key", "resign " + out.string() + secondKey, 1, key, 1},
        {"resign with the same key", "resign " + out.string() + firstKey, 0, key, 1},
        {"resign with another key, meant", "resign " + out.string() + secondKey + " --new-key", 0, second, 1},
        {"publish with the old key again", publishArgs + firstKey, 1, second, 1},
        {"publish with the old key, meant", publishArgs + firstKey + " --new-key", 0, key, 2},
        {"publish with the same key", publishArgs + firstKey, 0, key, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New content each time, so that a publication that ought to be refused would have
        // something to change.
        writeFile(game / "start.sh", std::string("run ") + c.name);
        const std::string before = readFile(current / kReleaseStatementName);
        EXPECT_EQ(runPublisher(c.arguments, output), c.status) << output;
        if (c.status != 0) {
            EXPECT_NE(output.find("--new-key"), std::string::npos) << output;
            EXPECT_EQ(readFile(current / kReleaseStatementName), before);
        }
        // Checked after refusals as well: the statement must still verify with the key that signed
        // it before.
        const std::optional<ReleaseStatement> served =
            readStatement(readFile(current / kReleaseStatementName), {c.signer.publicKey()});
        ASSERT_TRUE(served) << "not signed with the expected key";
        EXPECT_EQ(served->release, c.release);
    }
}

// Changes that size and time do not show, to a served copy (whose inode its
// object shares) or to a game file: the next run of the program reads the
// file anew, so that every object holds the bytes its name says and the
// served tree holds the game's. --rehash reads everything, whatever the
// notes say.
TEST_F(ReleaseFixture, InPlaceEditsNeverLeaveAnObjectWithOtherBytes) {
    // Opening for both reading and writing does not truncate, so the size and inode stay the same
    // and one byte changes. On a served copy this changes the object too, as both are names of one
    // inode.
    const auto overwriteFirstByte = [](const fs::path& path, char c) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.put(c);
    };
    // Puts the modification time back after the change. The change time cannot be set this way and
    // still moves, so it is what remains to give the edit away.
    const auto timePutBack = [](const fs::path& path, const std::function<void()>& change) {
        const fs::file_time_type when = fs::last_write_time(path);
        change();
        fs::last_write_time(path, when);
    };
    // The path goes through `current`, so each case edits the copy in whichever generation is
    // being served by then.
    const fs::path copy = current / kServedFilesFolder / "a.bin";
    const fs::path source = game / "a.bin";
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* options;
    };
    // Each case starts from what the last one left, and writes a first byte that differs from the
    // one there, so every edit is a real change.
    const Case cases[] = {
        {"a served copy edited in place", [&] { overwriteFirstByte(copy, 'X'); }, ""},
        {"a served copy edited in place, its time put back",
         [&] { timePutBack(copy, [&] { overwriteFirstByte(copy, 'Y'); }); }, ""},
        {"a game file rewritten in place, its time put back",
         [&] { timePutBack(source, [&] { overwriteFirstByte(source, 'g'); }); }, ""},
        {"a game file replaced by a copy of the same size and time (cp -p)",
         [&] {
             writeFile(temp / "new.bin", "h" + readFile(source).substr(1));
             fs::last_write_time(temp / "new.bin", fs::last_write_time(source));
             // The rename puts another inode under the old name, while size and modification time
             // stay equal to those of the file it replaces.
             fs::rename(temp / "new.bin", source);
         },
         ""},
        {"--rehash after a served copy changed behind the notes",
         [&] {
             timePutBack(copy, [&] { overwriteFirstByte(copy, 'Z'); });
             // The notes are rewritten to describe the edited copy, so comparing against them
             // finds nothing wrong. Only a run that reads the bytes regardless can notice this
             // edit.
             FileIdentities notes = loadIdentities(fs::canonical(current));
             notes["a.bin"].copy = statFile(copy, false);
             ASSERT_TRUE(saveIdentities(fs::canonical(current), notes));
         },
         "--rehash "},
    };
    writeFile(game / "start.sh", "run");
    writeFile(source, std::string(100000, 'a'));
    writeFile(game / "big.bin", std::string(2 << 20, 'b'));
    const std::string arguments = "--quiet --slug g --launch start.sh " + game.string() + " " + out.string();
    std::string output;
    ASSERT_EQ(runPublisher(arguments, output), 0) << output;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // The options come first in the command line, hence the space at the end of the --rehash
        // text.
        ASSERT_EQ(runPublisher(c.options + arguments, output), 0) << output;
        expectServedMatchesGame();
        // Hashing each object and comparing with its name finds damage that came in through a
        // served copy sharing the inode.
        for (const auto& object : fs::directory_iterator(out / kObjectsFolder))
            EXPECT_EQ(digestOf(readFile(object.path())), object.path().filename().string());
        // An ordinary run must read just a.bin, the one file touched. With --rehash all three are
        // read: start.sh, a.bin and big.bin.
        if (std::string(c.options).empty()) {
            EXPECT_NE(output.find("1 read"), std::string::npos) << output;
        } else {
            EXPECT_NE(output.find("3 read"), std::string::npos) << output;
        }
    }
    // Nothing changed: nothing is read.
    ASSERT_EQ(runPublisher(arguments, output), 0) << output;
    // The space before the 0 keeps counts such as "10 read" from matching.
    EXPECT_NE(output.find(" 0 read"), std::string::npos) << output;
}

TEST_F(ReleaseFixture, EachPublicationSignsItsManifestWithAGrowingReleaseNumber) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "a.txt", "version 1");
    // Release 1 is published here with the default expiry; the loop only publishes for 2 and 3,
    // each a second or more later and for 30 days.
    ASSERT_TRUE(publishSigned().ok);
    for (uint64_t release = 1; release <= 3; ++release) {
        if (release > 1) {
            writeFile(game / "a.txt", "version " + std::to_string(release));
            ASSERT_TRUE(publishSigned(kNow + static_cast<int64_t>(release), 30).ok);
        }
        const std::optional<ReleaseStatement> s = servedStatement();
        ASSERT_TRUE(s) << readFile(current / kReleaseStatementName);
        const std::string manifest = readFile(current / kManifestFileName);
        EXPECT_EQ(s->slug, "test-game");
        EXPECT_EQ(s->release, release);
        // The statement is tied to the manifest by digest and size, both taken here from the bytes
        // actually served.
        EXPECT_EQ(s->manifestSha256, digestOf(manifest));
        EXPECT_EQ(s->manifestSize, manifest.size());
        EXPECT_TRUE(s->objects);
        const int days = release == 1 ? kDefaultExpiryDays : 30;
        EXPECT_EQ(s->signedAt, kNow + (release == 1 ? 0 : static_cast<int64_t>(release)));
        // For release 2 the signing time is kNow + 2 and the expiry is 30 * 86400 = 2592000
        // seconds after that.
        EXPECT_EQ(s->expiresAt, s->signedAt + days * kDay);
    }
    // A publication without a key serves no statement: a launcher with keys refuses it.
    writeFile(game / "a.txt", "unsigned");
    // The generation before it was signed, so this also shows that a statement is not carried over
    // into the next generation.
    ASSERT_TRUE(publish().ok);
    EXPECT_FALSE(fs::exists(current / kReleaseStatementName));
}

// Every file, block index and manifest is an object: a hard link to the copy
// served, under its own digest. Objects of the kept generations stay; those
// only older generations held go.
TEST_F(ReleaseFixture, ObjectsAreLinksOfWhatTheKeptGenerationsServe) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "same.bin", std::string(3 << 20, 's'));
    writeFile(game / "twin.bin", std::string(3 << 20, 's'));  // the same bytes: one object
    writeFile(game / "a.txt", "version 1");
    ASSERT_TRUE(publishSigned().ok);
    const fs::path objects = out / kObjectsFolder;
    auto expectObjectsOfCurrent = [&] {
        const GameManifest m = served();
        // Two files with equal bytes may be served as separate inodes, while their object can link
        // to just one of them. So the object's inode has to be among the copies of that digest,
        // not equal to each.
        std::map<std::string, std::set<ino_t>> copies;  // by digest: twins are copies of their own
        for (const FileEntry& f : m.files) copies[f.sha256].insert(inodeOf(current / kServedFilesFolder / f.path));
        for (const FileEntry& f : m.files) {
            EXPECT_EQ(copies[f.sha256].count(inodeOf(objects / f.sha256)), 1u) << f.path;
            // A file without a block index names none in the manifest, so there is no index object
            // to look for.
            if (f.blocks.empty()) continue;
            EXPECT_EQ(f.blocksSha256, digestOf(readFile(current / kBlockIndexFolder / f.blocks))) << f.path;
            EXPECT_EQ(inodeOf(objects / f.blocksSha256), inodeOf(current / kBlockIndexFolder / f.blocks)) << f.path;
        }
        // The manifest does not list itself, so its object is looked up by hashing the served
        // bytes.
        EXPECT_EQ(inodeOf(objects / digestOf(readFile(current / kManifestFileName))),
                  inodeOf(current / kManifestFileName));
    };
    expectObjectsOfCurrent();
    // start.sh, a.txt, the two big files' one object and its index, the manifest.
    EXPECT_EQ(std::distance(fs::directory_iterator(objects), fs::directory_iterator()), 5);
    // Both digests are taken now because the next publication replaces what `current` leads to.
    const std::string v1 = digestOf("version 1");
    const std::string manifest1 = digestOf(readFile(current / kManifestFileName));

    writeFile(game / "a.txt", "version 2");
    ASSERT_TRUE(publishSigned().ok);
    expectObjectsOfCurrent();
    // Generation 1 is now the previous one and is still kept, so a launcher halfway through an
    // update can go on fetching its files.
    EXPECT_TRUE(fs::exists(objects / v1)) << "the replaced generation's objects stay";
    EXPECT_TRUE(fs::exists(objects / manifest1));

    writeFile(game / "a.txt", "version 3");
    ASSERT_TRUE(publishSigned().ok);
    expectObjectsOfCurrent();
    // The third publication drops generation 1, and with it the last holder of these two objects.
    EXPECT_FALSE(fs::exists(objects / v1)) << "held by no kept generation";
    EXPECT_FALSE(fs::exists(objects / manifest1));
    EXPECT_TRUE(fs::exists(objects / digestOf("version 2")));
    // Seven: start.sh, the big files' shared content and its block index, then a.txt and the
    // manifest once for each of the two kept generations.
    EXPECT_EQ(std::distance(fs::directory_iterator(objects), fs::directory_iterator()), 7);
}

// A publication that fails at its last stage leaves nothing of itself: the
// served generation, its statement and the objects stay as they were.
TEST_F(ReleaseFixture, AFailedSignatureLeavesNoGenerationAndNoObject) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "a.txt", "version 1");
    ASSERT_TRUE(publishSigned().ok);
    const auto before = everythingButTheStatement();
    const std::string statement = readFile(current / kReleaseStatementName);
    writeFile(game / "a.txt", "version 2");
    // A new large file gives the failing run copies and objects of its own to clear away, beyond
    // the small change to a.txt.
    writeFile(game / "new.bin", std::string(2 << 20, 'n'));
    // One day above the longest expiry allowed, so the game folder itself is fine and the
    // signature is what fails.
    const PublishResult r = publishSigned(kNow, kMaxExpiryDays + 1);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(joinedProblems(r).find("expiry"), std::string::npos) << joinedProblems(r);
    // The snapshot covers the objects and the generation folders, so a leftover file anywhere in
    // the output folder would show, as would a rewritten one.
    EXPECT_EQ(everythingButTheStatement(), before);
    EXPECT_EQ(readFile(current / kReleaseStatementName), statement);
    EXPECT_EQ(generations(out), std::vector<std::string>{"1"});
}

TEST_F(ReleaseFixture, ResignRenewsTheStatementWithoutChangingAFile) {
    writeFile(game / "start.sh", "run");
    writeFile(game / "big.bin", std::string(2 << 20, 'b'));
    ASSERT_TRUE(publishSigned().ok);
    writeFile(game / "start.sh", "run 2");
    // A second publication makes the served release 2, so the renewal is shown to pick the served
    // generation while an older one is kept beside it.
    ASSERT_TRUE(publishSigned(kNow + 10).ok);
    const auto before = everythingButTheStatement();
    const std::optional<ReleaseStatement> old = servedStatement();
    ASSERT_TRUE(old);

    // Renewed five days on for another 20, so the expiry is counted from the renewal and falls on
    // day 25, not 20 days after the old signing time.
    const ResignResult r = resignRelease(out, {.key = &key, .expiresDays = 20, .now = kNow + 5 * kDay});
    ASSERT_TRUE(r.ok) << (r.problems.empty() ? "" : r.problems.front());
    EXPECT_EQ(r.release, 2u);
    const std::optional<ReleaseStatement> renewed = servedStatement();
    ASSERT_TRUE(renewed);
    // The release number must not grow, since the game is the same one; only the signing and
    // expiry times move.
    EXPECT_EQ(renewed->release, old->release);
    EXPECT_EQ(renewed->manifestSha256, old->manifestSha256);
    EXPECT_EQ(renewed->manifestSize, old->manifestSize);
    EXPECT_EQ(renewed->signedAt, kNow + 5 * kDay);
    EXPECT_EQ(renewed->expiresAt, kNow + 25 * kDay);
    // Inodes are compared too, so writing the same bytes to a new file would fail here.
    EXPECT_EQ(everythingButTheStatement(), before) << "a file changed";
    EXPECT_EQ(generations(out), (std::vector<std::string>{"1", "2"}));
    // The web server may run as another user, so the renewed statement has to stay readable to
    // all.
    EXPECT_EQ(modeOf(current / kReleaseStatementName), 0644u);

    // Nothing to renew, or nothing to sign with.
    EXPECT_FALSE(resignRelease(temp / "nothing", {.key = &key, .now = kNow}).ok);
    EXPECT_FALSE(resignRelease(out, {.key = nullptr, .now = kNow}).ok);
    // Neither failed renewal touched the statement: it still carries the time of the successful
    // one.
    EXPECT_EQ(servedStatement()->signedAt, kNow + 5 * kDay);
}

}  // namespace

}  // namespace ondrel
