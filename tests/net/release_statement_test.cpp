// Release keys and statements: which key texts and key files are taken,
// which statements are read, and that nothing unsigned, altered or out of
// range ever reads as one.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "net/release_keys.h"
#include "net/release_statement.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

namespace {

const ReleaseStatement kStatement{.slug = "ondrel-quest",
                                  .release = 7,
                                  .manifestSha256 = std::string(64, 'a'),
                                  .manifestSize = 18234,
                                  .signedAt = 1734400000,
                                  .expiresAt = 1735609600,
                                  .objects = true};

struct Keys {
    SecretKey secret;
    Keys() { secret.generate(); }
    PublicKey pub() const { return secret.publicKey(); }
};

// A statement with any body, signed the way the writer signs one: for the
// bodies the writer never makes.
std::string signedEnvelope(const SecretKey& key, const std::string& body) {
    return "ondrel-release 1\nkey " + publicKeyText(key.publicKey()) + "\nsignature " +
           signatureText(key.sign(std::string(kStatementDomain) + body)) + "\n" + body;
}

std::string body(const std::string& release = "7", const std::string& expires = "1735609600",
                 const std::string& objects = "yes", const std::string& size = "18234") {
    return "slug ondrel-quest\nrelease " + release + "\nmanifest-sha256 " + std::string(64, 'a') + "\nmanifest-size " +
           size + "\nsigned 1734400000\nexpires " + expires + "\nobjects " + objects + "\n";
}

TEST(ReleaseKeys, TextFormsRoundTripAndOnlyCanonicalTextIsAKey) {
    const Keys keys;
    const std::string text = publicKeyText(keys.pub());
    ASSERT_EQ(text.size(), kPublicKeyTextBytes);
    EXPECT_EQ(readPublicKeyText(text), keys.pub());
    SecretText secret;
    keys.secret.write(secret);
    EXPECT_EQ(secret.value.back(), '\n');
    SecretKey reread;
    ASSERT_TRUE(reread.read(std::string_view(secret.value).substr(0, secret.value.size() - 1)));
    EXPECT_EQ(reread.publicKey(), keys.pub());

    // The last character's two low bits lie past the key's 256: set, they
    // spell the same key in a second way, which is no key text.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string otherLastBits = text;
    otherLastBits[42] = alphabet[alphabet.find(text[42]) ^ 1];
    for (const std::string& bad :
         {std::string(), text.substr(0, 43), text + "=", text + "A", " " + text, std::string(44, '*'), otherLastBits}) {
        EXPECT_FALSE(readPublicKeyText(bad)) << '"' << bad << '"';
    }
    EXPECT_FALSE(reread.read(text)) << "a public key is no secret key";
    EXPECT_FALSE(reread.valid());
}

TEST(ReleaseKeys, AKeyFileWithAJunkLineIsRefusedAsAWhole) {
    const Keys a, b;
    const std::string ka = publicKeyText(a.pub()), kb = publicKeyText(b.pub());
    struct Case {
        std::string text;
        size_t keys;  // how many are read; -1: the file is refused
    };
    const Case cases[] = {
        {ka + "\n", 1},
        {ka, 1},
        {"\n  " + ka + " \t\r\n\n" + kb + "\n", 2},
        {"", 0},
        {ka + "\n# a comment\n" + kb + "\n", size_t(-1)},
        {ka + "\n" + kb + "x\n", size_t(-1)},
        {ka + " " + kb + "\n", size_t(-1)},
        {"junk\n" + ka + "\n", size_t(-1)},
    };
    for (const Case& c : cases) {
        const auto keys = readPublicKeys(c.text);
        if (c.keys == size_t(-1)) {
            EXPECT_FALSE(keys) << c.text;
        } else {
            ASSERT_TRUE(keys) << c.text;
            EXPECT_EQ(keys->size(), c.keys) << c.text;
        }
    }
}

TEST(ReleaseKeys, TrustedKeysComeFromTheBuildSettingAndEveryPubFileOfTheFolder) {
    const Keys a, b, c, d;
    TempDir folder;
    // No source at all: releases are not checked.
    EXPECT_FALSE(loadTrustedKeys("", folder / "missing").checked);
    EXPECT_FALSE(loadTrustedKeys(" \n", folder / "missing").checked);

    writeFile(folder / "a.pub", publicKeyText(a.pub()) + "\n");
    writeFile(folder / "D.PUB", publicKeyText(d.pub()) + "\n");  // a key file in any case
    writeFile(folder / "notes.txt", "junk, not a key file");
    writeFile(folder / "z.pub", "junk\n" + publicKeyText(c.pub()) + "\n");  // refused whole
    TrustedKeys trusted = loadTrustedKeys(publicKeyText(b.pub()), folder.path());
    EXPECT_TRUE(trusted.checked);
    EXPECT_EQ(trusted.keys, (std::vector<PublicKey>{b.pub(), d.pub(), a.pub()}));

    // Only damaged sources: checked, and nothing passes.
    std::filesystem::remove(folder / "a.pub");
    std::filesystem::remove(folder / "D.PUB");
    trusted = loadTrustedKeys("", folder.path());
    EXPECT_TRUE(trusted.checked);
    EXPECT_TRUE(trusted.keys.empty());
    EXPECT_TRUE(loadTrustedKeys("not a key", folder / "missing").checked);
}

// A keys folder that is there checks releases whatever it holds: one that
// yields no key, cannot be listed, or whose key files are no small regular
// files refuses every release instead of taking them unchecked, and start-up
// never hangs on it.
TEST(ReleaseKeys, AKeysFolderThatYieldsNoKeyRefusesEveryRelease) {
    const Keys a;
    const std::string key = publicKeyText(a.pub()) + "\n";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;  // makes the keys folder at the path
    };
    const Case cases[] = {
        {"empty folder", [](const auto& p) { std::filesystem::create_directory(p); }},
        {"a file where the folder is", [&](const auto& p) { writeFile(p, key); }},
        {"a FIFO named like a key file",
         [](const auto& p) {
             std::filesystem::create_directory(p);
             ASSERT_EQ(::mkfifo((p / "x.pub").c_str(), 0600), 0);
         }},
        {"a key file linked to /dev/zero",
         [](const auto& p) {
             std::filesystem::create_directory(p);
             std::filesystem::create_symlink("/dev/zero", p / "zero.pub");
         }},
        {"a key file larger than any key file",
         [&](const auto& p) {
             std::filesystem::create_directory(p);
             std::string big;
             while (big.size() <= 64 * 1024) big += key;
             writeFile(p / "big.pub", big);
         }},
    };
    for (const Case& c : cases) {
        TempDir root;
        const std::filesystem::path keys = root / "keys";
        c.make(keys);
        const TrustedKeys trusted = loadTrustedKeys("", keys);
        EXPECT_TRUE(trusted.checked) << c.name;
        EXPECT_TRUE(trusted.keys.empty()) << c.name;
    }
    // A link to a regular key file is a key file.
    TempDir root;
    writeFile(root / "elsewhere.pub.txt", key);
    std::filesystem::create_directory(root / "keys");
    std::filesystem::create_symlink(root / "elsewhere.pub.txt", root / "keys" / "linked.pub");
    EXPECT_EQ(loadTrustedKeys("", root / "keys").keys, std::vector<PublicKey>{a.pub()});
}

// With no descriptor left to list the folder (a sandbox or a limit), the
// folder's keys are not read and releases are still checked.
TEST(ReleaseKeys, AFolderThatCannotBeOpenedStillChecksReleases) {
    const Keys a;
    TempDir folder;
    writeFile(folder / "a.pub", publicKeyText(a.pub()) + "\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Every descriptor above the standard three is taken away.
        const rlimit limit{3, 3};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(3);
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        const TrustedKeys trusted = loadTrustedKeys("", folder.path());
        ::_exit(trusted.checked && trusted.keys.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: unchecked or keys read without a descriptor; 3: no limit set";
}

TEST(ReleaseStatement, WrittenStatementReadsBackWithEitherOfTwoTrustedKeys) {
    const Keys signer, other;
    const std::string text = writeStatement(kStatement, signer.secret);
    EXPECT_LE(text.size(), 400u);
    for (const std::vector<PublicKey>& trusted :
         {std::vector<PublicKey>{signer.pub()}, std::vector<PublicKey>{other.pub(), signer.pub()},
          std::vector<PublicKey>{signer.pub(), other.pub()}}) {
        const auto read = readStatement(text, trusted);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->slug, kStatement.slug);
        EXPECT_EQ(read->release, kStatement.release);
        EXPECT_EQ(read->manifestSha256, kStatement.manifestSha256);
        EXPECT_EQ(read->manifestSize, kStatement.manifestSize);
        EXPECT_EQ(read->signedAt, kStatement.signedAt);
        EXPECT_EQ(read->expiresAt, kStatement.expiresAt);
        EXPECT_TRUE(read->objects);
    }
    EXPECT_FALSE(readStatement(text, {other.pub()})) << "an unknown key";
    EXPECT_FALSE(readStatement(text, {})) << "no trusted key";
}

TEST(ReleaseStatement, EveryChangedByteIsRefused) {
    const Keys signer;
    const std::string text = writeStatement(kStatement, signer.secret);
    ASSERT_TRUE(readStatement(text, {signer.pub()}));
    for (size_t i = 0; i < text.size(); ++i) {
        for (const char flip : {'\x01', '\x20'}) {
            std::string changed = text;
            changed[i] = static_cast<char>(changed[i] ^ flip);
            EXPECT_FALSE(readStatement(changed, {signer.pub()})) << "byte " << i;
        }
    }
    EXPECT_FALSE(readStatement(text + "\n", {signer.pub()}));
    EXPECT_FALSE(readStatement(text.substr(0, text.size() - 1), {signer.pub()}));
}

TEST(ReleaseStatement, WhatIsNoStatementIsRefused) {
    const Keys signer;
    const std::string good = writeStatement(kStatement, signer.secret);
    const std::string header = good.substr(0, good.find("slug "));
    const std::string cases[] = {
        "",
        "garbage",
        std::string(16 << 20, 'x'),
        good + std::string(kMaxStatementBytes, '\n'),  // over the cap, the signed part untouched
        header,                                        // no body
        "ondrel-release 2\n" + good.substr(good.find('\n') + 1),
        good.substr(good.find('\n') + 1),  // no header line
    };
    for (const std::string& text : cases) EXPECT_FALSE(readStatement(text, {signer.pub()})) << text.substr(0, 80);
}

// Bodies signed by a trusted key and still refused: each field must be
// there once, in order, in range.
TEST(ReleaseStatement, SignedBodiesWithFieldsOutOfRangeAreRefused) {
    const Keys signer;
    ASSERT_TRUE(readStatement(signedEnvelope(signer.secret, body()), {signer.pub()})) << "the table's baseline";
    const std::string digest(64, 'a');
    const std::string cases[] = {
        body("0"),
        body("07"),
        body("-7"),
        body("+7"),
        body("7 "),
        body("1000000000000000"),  // above kMaxReleaseNumber
        body("18446744073709551617"),
        body("7", "1734400000"),  // expires when signed
        body("7", "1734399999"),
        body("7", "253402300800"),  // past kMaxStatementTime
        body("7", "1735609600", "maybe"),
        body("7", "1735609600", "yes", "0"),
        body("7", "1735609600", "yes", "16777217"),  // larger than a manifest can be
        "slug bad slug!\n" + body().substr(body().find("release")),
        "release 7\n" + body().substr(0, body().find("release")) + body().substr(body().find("manifest-sha256")),
        body() + "extra 1\n",
        body().substr(0, body().size() - 1),  // no final newline
        "slug ondrel-quest\nrelease 7\nmanifest-sha256 " + std::string(64, 'A') +
            body().substr(body().find("\nmanifest-size")),
        "slug ondrel-quest\nrelease 7\nmanifest-sha256 " + digest.substr(1) +
            body().substr(body().find("\nmanifest-size")),
    };
    for (const std::string& b : cases)
        EXPECT_FALSE(readStatement(signedEnvelope(signer.secret, b), {signer.pub()})) << b;
}

// The domain prefix: a signature of the bare body, as another use of the
// same key might make, is no statement's.
TEST(ReleaseStatement, ASignatureWithoutTheDomainPrefixIsRefused) {
    const Keys signer;
    const std::string b = body();
    const std::string bare = "ondrel-release 1\nkey " + publicKeyText(signer.pub()) + "\nsignature " +
                             signatureText(signer.secret.sign(b)) + "\n" + b;
    EXPECT_FALSE(readStatement(bare, {signer.pub()}));
}

}  // namespace

}  // namespace ondrel
