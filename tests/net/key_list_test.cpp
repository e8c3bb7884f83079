// Key lists: which lists read against which roots and threshold, that one
// key never counts twice, that new roots need the old ones and themselves,
// that nothing altered or out of layout reads; and the threshold of a keys
// folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/key_list.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

namespace {

// Key pairs are generated once per process and shared by the tests, so signatures differ from run
// to run and only the outcome of reading is compared. Lists come from writeKeyList, or from
// signedEnvelope where a test needs a body of its own: that body is properly signed, so a refusal
// has to come from its contents. A table reads each text against the same roots, and the tests
// after it check the fields read back, vary the threshold and load it from a folder.
struct Key {
    SecretKey secret;
    Key() { secret.generate(); }
    PublicKey pub() const { return secret.publicKey(); }
};

// Three roots, three more that may replace them, and two release keys.
struct Keys {
    // The stranger belongs to no root set and is named in no list; it only signs.
    Key r1, r2, r3, r4, r5, r6, k1, k2, stranger;
    RootSet oldRoots(size_t threshold = 2) const {
        return {.roots = {r1.pub(), r2.pub(), r3.pub()}, .threshold = threshold};
    }
    // Roots and threshold keep their defaults, so this list replaces no roots and needs signatures
    // from the old ones only.
    KeyList plain() const { return {.version = 3, .expiresAt = 1750000000, .releaseKeys = {k1.pub(), k2.pub()}}; }
    // This list needs two of r1 to r3 by the old threshold and also two of r4 to r6 by its own.
    KeyList rotation() const {
        KeyList list = plain();
        list.roots = {r4.pub(), r5.pub(), r6.pub()};
        list.threshold = 2;
        return list;
    }
};

const Keys& keys() {
    // The object is created on the first call and never deleted, so references to it stay good
    // until the process ends.
    static const Keys* made = new Keys;
    return *made;
}

// A list with any body, signed the way the writer signs one, by `signers`.
std::string signedEnvelope(const std::vector<const SecretKey*>& signers, const std::string& body) {
    // What gets signed is kKeyListDomain followed by the body. The header and the signature lines
    // stay outside, so all signers sign the same bytes and their order does not matter to a
    // signature.
    std::string text = "ondrel-keys 1\n";
    for (const SecretKey* key : signers)
        text += "signature " + publicKeyText(key->publicKey()) + " " +
                signatureText(key->sign(std::string(kKeyListDomain) + body)) + "\n";
    return text + body;
}

std::string releaseKeyLine(const Key& key) {
    return "release-key " + publicKeyText(key.pub()) + "\n";
}

// The text is a function so that signing waits until the test runs, not until the table is built.
// The label becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct ListCase {
    const char* label;
    std::function<std::string(const Keys&)> text;
    bool reads;
};

// GoogleTest finds this by argument-dependent lookup; without it, a parameter would be printed as
// raw bytes.
void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.label;
}

class KeyListRead : public ::testing::TestWithParam<ListCase> {};

// Against roots r1, r2, r3 with a threshold of 2.
TEST_P(KeyListRead, ReadsOnlyWhenEnoughDistinctRootsSignedAWellFormedList) {
    const Keys& k = keys();
    const std::string text = GetParam().text(k);
    const std::optional<KeyList> list = readKeyList(text, k.oldRoots());
    EXPECT_EQ(list.has_value(), GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyListRead,
    ::testing::Values(
        ListCase{"two_of_three_roots",
                 [](const Keys& k) {
                     return writeKeyList(k.plain(), {&k.r1.secret, &k.r3.secret});
                 },
                 true},
        ListCase{"one_root_where_two_are_needed", [](const Keys& k) { return writeKeyList(k.plain(), {&k.r2.secret}); },
                 false},
        ListCase{"one_root_twice",
                 [](const Keys& k) {
                     // Two valid signature lines, but one distinct root: 1 of 2.
                     return writeKeyList(k.plain(), {&k.r1.secret, &k.r1.secret});
                 },
                 false},
        ListCase{"one_root_and_a_stranger",
                 [](const Keys& k) {
                     return writeKeyList(k.plain(), {&k.stranger.secret, &k.r1.secret});
                 },
                 false},
        ListCase{"a_release_key_in_place_of_a_root",
                 [](const Keys& k) {
                     // Being named in the list as a release key gives k1 no say over the list
                     // itself.
                     return writeKeyList(k.plain(), {&k.k1.secret, &k.r1.secret});
                 },
                 false},
        // A root's line carrying another root's signature counts for neither.
        ListCase{"a_signature_under_another_roots_name",
                 [](const Keys& k) {
                     std::string text = writeKeyList(k.plain(), {&k.r1.secret, &k.r2.secret});
                     const std::string r2 = publicKeyText(k.r2.pub()), r3 = publicKeyText(k.r3.pub());
                     // The name changes from r2 to r3 while r2's signature stays, so the line does
                     // not verify and r1 alone is left.
                     text.replace(text.find(r2), r2.size(), r3);
                     return text;
                 },
                 false},
        ListCase{"one_changed_byte_of_the_body",
                 [](const Keys& k) {
                     std::string text = writeKeyList(k.plain(), {&k.r1.secret, &k.r2.secret});
                     // "version " is eight characters long, so this hits the digit. Version 9 is
                     // as well formed as 3, which leaves the signatures as the only reason to
                     // refuse.
                     text[text.find("version 3") + 8] = '9';
                     return text;
                 },
                 false},
        ListCase{"new_roots_signed_by_old_and_new",
                 [](const Keys& k) {
                     // Two old roots and two new ones: both thresholds are met exactly.
                     return writeKeyList(k.rotation(), {&k.r1.secret, &k.r2.secret, &k.r4.secret, &k.r6.secret});
                 },
                 true},
        ListCase{"new_roots_signed_only_by_the_new",
                 [](const Keys& k) {
                     return writeKeyList(k.rotation(), {&k.r4.secret, &k.r5.secret, &k.r6.secret});
                 },
                 false},
        ListCase{"new_roots_signed_only_by_the_old",
                 [](const Keys& k) {
                     return writeKeyList(k.rotation(), {&k.r1.secret, &k.r2.secret, &k.r3.secret});
                 },
                 false},
        ListCase{"new_roots_with_one_new_signature_where_two_are_needed",
                 [](const Keys& k) {
                     // r4 signs twice but counts once, so the new roots reach 1 of 2.
                     return writeKeyList(k.rotation(), {&k.r1.secret, &k.r2.secret, &k.r4.secret, &k.r4.secret});
                 },
                 false},
        ListCase{"no_signature", [](const Keys& k) { return writeKeyList(k.plain(), {}); }, false},
        ListCase{"seventeen_signatures",
                 [](const Keys& k) {
                     // Fifteen lines by a key outside the roots come before two valid root
                     // signatures. Enough roots have signed, yet a list with 17 signature lines is
                     // refused.
                     std::vector<const SecretKey*> signers(15, &k.stranger.secret);
                     signers.push_back(&k.r1.secret);
                     signers.push_back(&k.r2.secret);
                     return writeKeyList(k.plain(), signers);
                 },
                 false},
        ListCase{"no_release_key",
                 [](const Keys& k) {
                     // Two roots sign this body, so the missing release key is what refuses it.
                     return signedEnvelope({&k.r1.secret, &k.r2.secret}, "version 3\nexpires 1750000000\n");
                 },
                 false},
        ListCase{"a_release_key_twice",
                 [](const Keys& k) {
                     return signedEnvelope(
                         {&k.r1.secret, &k.r2.secret},
                         "version 3\nexpires 1750000000\n" + releaseKeyLine(k.k1) + releaseKeyLine(k.k1));
                 },
                 false},
        ListCase{"a_threshold_without_roots",
                 [](const Keys& k) {
                     return signedEnvelope({&k.r1.secret, &k.r2.secret},
                                           "version 3\nexpires 1750000000\n" + releaseKeyLine(k.k1) + "threshold 1\n");
                 },
                 false},
        ListCase{"roots_without_a_threshold",
                 [](const Keys& k) {
                     // The new root signs too, so its missing consent cannot be the reason for the
                     // refusal.
                     return signedEnvelope({&k.r1.secret, &k.r2.secret, &k.r4.secret},
                                           "version 3\nexpires 1750000000\n" + releaseKeyLine(k.k1) + "root " +
                                               publicKeyText(k.r4.pub()) + "\n");
                 },
                 false},
        ListCase{"a_threshold_above_the_roots",
                 [](const Keys& k) {
                     // One root can never supply the two signatures this body asks for.
                     return signedEnvelope({&k.r1.secret, &k.r2.secret, &k.r4.secret},
                                           "version 3\nexpires 1750000000\n" + releaseKeyLine(k.k1) + "root " +
                                               publicKeyText(k.r4.pub()) + "\nthreshold 2\n");
                 },
                 false},
        ListCase{"version_with_a_leading_zero",
                 [](const Keys& k) {
                     // Only one spelling of a number reads, which lets a list that was read be
                     // written again byte for byte.
                     return signedEnvelope({&k.r1.secret, &k.r2.secret},
                                           "version 03\nexpires 1750000000\n" + releaseKeyLine(k.k1));
                 },
                 false},
        ListCase{"a_line_after_the_body",
                 [](const Keys& k) {
                     // The line is added after signing, so the signatures do not cover it.
                     return writeKeyList(k.plain(), {&k.r1.secret, &k.r2.secret}) + "x\n";
                 },
                 false},
        ListCase{"no_last_newline",
                 [](const Keys& k) {
                     std::string text = writeKeyList(k.plain(), {&k.r1.secret, &k.r2.secret});
                     // The signatures were made over the body with its final newline.
                     text.pop_back();
                     return text;
                 },
                 false},
        ListCase{"longer_than_a_list_can_be",
                 [](const Keys& k) {
                     std::string body = "version 3\nexpires 1750000000\n" + releaseKeyLine(k.k1);
                     // The padding is signed along with the rest, and it alone fills the size
                     // limit before the header and keys are added.
                     return signedEnvelope({&k.r1.secret, &k.r2.secret}, body + std::string(kMaxKeyListBytes, ' '));
                 },
                 false},
        ListCase{"a_statement", [](const Keys&) { return std::string("ondrel-release 1\n"); }, false}),
    [](const ::testing::TestParamInfo<ListCase>& param) { return std::string(param.param.label); });

TEST(KeyList, WrittenListReadsBackFieldForField) {
    const Keys& k = keys();
    const std::optional<KeyList> plain =
        readKeyList(writeKeyList(k.plain(), {&k.r1.secret, &k.r2.secret}), k.oldRoots());
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->version, 3u);
    EXPECT_EQ(plain->expiresAt, 1750000000);
    // Comparing whole vectors also pins the order of the keys.
    EXPECT_EQ(plain->releaseKeys, (std::vector<PublicKey>{k.k1.pub(), k.k2.pub()}));
    EXPECT_TRUE(plain->roots.empty());

    // Signed by a different choice of old and new roots than in the table: which two of three sign
    // makes no difference.
    const std::optional<KeyList> rotation =
        readKeyList(writeKeyList(k.rotation(), {&k.r2.secret, &k.r3.secret, &k.r5.secret, &k.r6.secret}), k.oldRoots());
    ASSERT_TRUE(rotation);
    EXPECT_EQ(rotation->roots, (std::vector<PublicKey>{k.r4.pub(), k.r5.pub(), k.r6.pub()}));
    EXPECT_EQ(rotation->threshold, 2u);
}

// One root is enough where the threshold is 1; no roots or an unreachable
// threshold take nothing.
TEST(KeyList, TheThresholdDecidesHowManyRootsAreEnough) {
    const Keys& k = keys();
    // The signature is the same in each check below that uses this text; only the root set it is
    // read against changes.
    const std::string byOne = writeKeyList(k.plain(), {&k.r3.secret});
    EXPECT_TRUE(readKeyList(byOne, k.oldRoots(1)));
    EXPECT_FALSE(readKeyList(byOne, k.oldRoots(2)));
    // All three roots have signed, but a threshold of 4 cannot be met by three distinct keys.
    EXPECT_FALSE(readKeyList(writeKeyList(k.plain(), {&k.r1.secret, &k.r2.secret, &k.r3.secret}), k.oldRoots(4)));
    EXPECT_FALSE(readKeyList(byOne, RootSet{.roots = {}, .threshold = 1}));
    EXPECT_FALSE(readKeyList(byOne, k.oldRoots(kUnreachableThreshold)));
}

// The keys folder's threshold file raises the build's threshold, never
// lowers it, and a damaged one makes every list and statement refused.
TEST(KeyList, TheKeysFolderThresholdFileRaisesTheBuildsThreshold) {
    const std::string key = publicKeyText(keys().r1.pub()) + "\n";
    struct Case {
        const char* file;  // nullptr: no threshold file
        size_t built;
        size_t expected;
    };
    // A readable file gives the larger of the two numbers: 2 over a build of 1 gives 2, while 1
    // under a build of 2 stays 2. Spaces and a newline around the number are accepted. Zero, a
    // word, an empty file and 1000 give the unreachable threshold and do not fall back to the
    // build's.
    const Case cases[] = {{nullptr, 1, 1},
                          {nullptr, 2, 2},
                          {"2\n", 1, 2},
                          {" 3 ", 2, 3},
                          {"1\n", 2, 2},
                          {"0\n", 1, kUnreachableThreshold},
                          {"two\n", 1, kUnreachableThreshold},
                          {"", 1, kUnreachableThreshold},
                          {"1000\n", 1, kUnreachableThreshold}};
    for (const Case& c : cases) {
        // Each case gets its own folder, so no threshold file is left over from the case before.
        TempDir folder;
        writeFile(folder / "root.pub", key);
        if (c.file) writeFile(folder / kThresholdFileName, c.file);
        const TrustedKeys trusted = loadTrustedKeys("", folder.path(), c.built);
        EXPECT_EQ(trusted.threshold, c.expected) << (c.file ? c.file : "(none)") << " built " << c.built;
        // The threshold file is not taken for a key, and the one key stays loaded even when the
        // threshold exceeds the number of keys.
        EXPECT_EQ(trusted.keys.size(), 1u);
    }
    TempDir folder;
    // A folder under this name must count as a damaged file, not as a missing one, which would
    // give the build's threshold of 1.
    std::filesystem::create_directory(folder / kThresholdFileName);
    EXPECT_EQ(loadTrustedKeys("", folder.path(), 1).threshold, kUnreachableThreshold) << "a folder in its place";
}

}  // namespace

}  // namespace ondrel
