// The key list check through the controller, against the test server on
// 127.0.0.1: a table of hostile key lists and statements, each refused in
// its own words before any game file is asked for; a release key rotated
// and a root rotation walked through missed versions with nothing changed
// in the launcher; and the record kept only after every check passed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/controller/launcher.h"
#include "net/http.h"
#include "net/key_list.h"
#include "storage/accepted_key_list.h"
#include "storage/accepted_releases.h"
#include "tests/core/release/signed_release_server.h"
#include "tests/support/launcher_wait.h"

namespace ondrel {

namespace {

constexpr int64_t kDay = 86400;

// Roots r1, r2, r3 (two must sign), the roots r4, r5, r6 that may replace
// them, release keys k1, k2 and a key nobody delegated.
struct KeySet {
    SecretKey r1, r2, r3, r4, r5, r6, k1, k2, stranger;
    KeySet() {
        for (SecretKey* key : {&r1, &r2, &r3, &r4, &r5, &r6, &k1, &k2, &stranger}) key->generate();
    }
};

const KeySet& keySet() {
    static const KeySet* made = new KeySet;
    return *made;
}

KeyList listOf(uint64_t version, std::vector<const SecretKey*> releaseKeys, int64_t expiresAt = kNow + 180 * kDay) {
    KeyList list{.version = version, .expiresAt = expiresAt};
    for (const SecretKey* key : releaseKeys) list.releaseKeys.push_back(key->publicKey());
    return list;
}

KeyList rotationTo456(uint64_t version, const SecretKey& releaseKey) {
    const KeySet& k = keySet();
    KeyList list = listOf(version, {&releaseKey});
    list.roots = {k.r4.publicKey(), k.r5.publicKey(), k.r6.publicKey()};
    list.threshold = 2;
    return list;
}

struct KeyListCheck : ReleaseCheck {
    const KeySet& k = keySet();

    KeyListCheck() {
        trust = TrustedKeys{
            .keys = {k.r1.publicKey(), k.r2.publicKey(), k.r3.publicKey()}, .threshold = 2, .checked = true};
    }

    // Serves `text` as the key list in force and as its own version.
    void serveList(uint64_t version, const std::string& text) {
        answer(kKeyListPath, text);
        answer(kKeyListVersionPrefix + std::to_string(version), text);
    }

    std::optional<AcceptedKeyList> record() const {
        return readAcceptedKeyList(home.dataDir() / "OndrelLauncher" / kAcceptedKeyListName);
    }

    std::optional<uint64_t> acceptedUnder(const SecretKey& key) const {
        return acceptedRelease(game, keySource(publicKeyText(key.publicKey())), "signed-game");
    }

    bool asked(const std::string& path) {
        for (const ServedRequest& request : server.requests())
            if (request.path == path) return true;
        return false;
    }
};

struct HostileList {
    const char* label;
    // Changes what the server answers, given the accepted list 2 (k1, by r1
    // and r2) and release 2 by k1, and a well-made release 3 by k1.
    std::function<void(KeyListCheck&, Release& next)> serve;
    std::string text;
    // The version recorded afterwards: a revocation is kept even though
    // the statement is refused.
    uint64_t recordVersion = 2;
};

void PrintTo(const HostileList& h, std::ostream* os) {
    *os << h.label;
}

class HostileKeyList : public KeyListCheck, public ::testing::WithParamInterface<HostileList> {};

TEST_P(HostileKeyList, IsRefusedBeforeAnyGameFileAndKeepsTheAcceptedList) {
    serveList(2, writeKeyList(listOf(2, {&k.k1}), {&k.r1, &k.r2}));
    const Release accepted = makeRelease(2, k.k1, gameOf(2));
    install(accepted);
    const std::optional<AcceptedKeyList> before = record();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->version, 2u);
    Release next = makeRelease(3, k.k1, gameOf(3));
    serve(next);
    GetParam().serve(*this, next);
    expectRefusedBeforeAnyGameFile(GetParam().text, {accepted.statement.manifestSha256, next.statement.manifestSha256});
    EXPECT_EQ(acceptedUnder(k.k1), 2u);
    const std::optional<AcceptedKeyList> after = record();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->version, GetParam().recordVersion);
    if (GetParam().recordVersion == before->version) {
        EXPECT_EQ(after, before) << "the record changed for a refused list";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileKeyList,
    ::testing::Values(
        HostileList{"signed_by_one_root_where_two_are_needed",
                    [](auto& f, auto&) { f.serveList(3, writeKeyList(listOf(3, {&f.k.k1}), {&f.k.r1})); }, kNotSigned},
        HostileList{"the_same_roots_signature_twice",
                    [](auto& f, auto&) {
                        f.serveList(3, writeKeyList(listOf(3, {&f.k.k1}), {&f.k.r1, &f.k.r1}));
                    },
                    kNotSigned},
        HostileList{"expired",
                    [](auto& f, auto&) {
                        f.serveList(3, writeKeyList(listOf(3, {&f.k.k1}, kNow - kDay), {&f.k.r1, &f.k.r2}));
                    },
                    expiredText("05.12.2025", "06.12.2025")},
        HostileList{"older_version_than_accepted",
                    [](auto& f, auto&) {
                        f.serveList(1, writeKeyList(listOf(1, {&f.k.k1}), {&f.k.r2, &f.k.r3}));
                    },
                    kOlder},
        HostileList{"a_statement_by_a_revoked_release_key",
                    [](auto& f, auto&) {
                        f.serveList(3, writeKeyList(listOf(3, {&f.k.k2}), {&f.k.r1, &f.k.r3}));
                    },
                    kNotSigned, 3},
        HostileList{"a_statement_by_a_key_the_list_never_named",
                    [](auto& f, auto& next) { f.answer(kReleasePath, writeStatement(next.statement, f.k.stranger)); },
                    kNotSigned},
        HostileList{"a_statement_by_one_root_where_two_are_needed",
                    [](auto& f, auto& next) { f.answer(kReleasePath, writeStatement(next.statement, f.k.r1)); },
                    kNotSigned},
        HostileList{"a_root_rotation_signed_only_by_the_new_roots",
                    [](auto& f, auto&) {
                        f.serveList(3, writeKeyList(rotationTo456(3, f.k.k1), {&f.k.r4, &f.k.r5, &f.k.r6}));
                    },
                    kNotSigned},
        HostileList{"a_root_rotation_signed_only_by_the_old_roots",
                    [](auto& f, auto&) {
                        f.serveList(3, writeKeyList(rotationTo456(3, f.k.k1), {&f.k.r1, &f.k.r2, &f.k.r3}));
                    },
                    kNotSigned},
        HostileList{"garbage", [](auto& f, auto&) { f.answer(kKeyListPath, "<html>hello</html>"); }, kNotSigned},
        HostileList{"longer_than_a_list_can_be",
                    [](auto& f, auto&) {
                        f.answer(kKeyListPath,
                                 writeKeyList(listOf(3, {&f.k.k1}), {&f.k.r1, &f.k.r2}) + std::string(1 << 20, '\n'));
                    },
                    kNotSigned}),
    [](const ::testing::TestParamInfo<HostileList>& param) { return std::string(param.param.label); });

// The publisher moves from k1 to k2 with a new list; the same launcher
// takes release 2 by k2 and, at once, no longer takes anything by k1.
TEST_F(KeyListCheck, ARotatedReleaseKeyIsFollowedAndTheOldOneRefusedAtOnce) {
    serveList(1, writeKeyList(listOf(1, {&k.k1}), {&k.r1, &k.r2}));
    install(makeRelease(1, k.k1, gameOf(1)));
    serveList(2, writeKeyList(listOf(2, {&k.k2}), {&k.r2, &k.r3}));
    install(makeRelease(2, k.k2, gameOf(2)));
    EXPECT_EQ(acceptedUnder(k.k2), 2u);
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->version, 2u);
    EXPECT_EQ(record()->releaseKeys, std::vector<std::string>{publicKeyText(k.k2.publicKey())});

    const Release refused = makeRelease(3, k.k1, gameOf(3));
    serve(refused);
    expectRefusedBeforeAnyGameFile(kNotSigned, {refused.statement.manifestSha256});
}

// r1, r2, r3 hand over to r4, r5, r6 in list 2 and list 3 changes the
// release key, signed by the new roots alone; a launcher that last saw list
// 1 walks 2 to reach 3, keeps the new roots and from then on refuses a list
// of the old roots alone.
TEST_F(KeyListCheck, ALauncherWalksTheListsItMissedThroughARootRotation) {
    serveList(1, writeKeyList(listOf(1, {&k.k1}), {&k.r1, &k.r2}));
    install(makeRelease(1, k.k1, gameOf(1)));
    answer(kKeyListVersionPrefix + std::string("2"),
           writeKeyList(rotationTo456(2, k.k1), {&k.r1, &k.r3, &k.r4, &k.r5}));
    serveList(3, writeKeyList(listOf(3, {&k.k2}), {&k.r5, &k.r6}));
    install(makeRelease(2, k.k2, gameOf(2)));
    EXPECT_TRUE(asked(kKeyListVersionPrefix + std::string("2")));
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->version, 3u);
    EXPECT_EQ(record()->roots,
              (std::vector<std::string>{publicKeyText(k.r4.publicKey()), publicKeyText(k.r5.publicKey()),
                                        publicKeyText(k.r6.publicKey())}));

    serveList(4, writeKeyList(listOf(4, {&k.k1}), {&k.r1, &k.r2, &k.r3}));
    const Release refused = makeRelease(3, k.k1, gameOf(3));
    serve(refused);
    expectRefusedBeforeAnyGameFile(kNotSigned, {refused.statement.manifestSha256});
    EXPECT_EQ(record()->version, 3u);
}

// A lower release number under the new trust after a rotation, as a cache
// or an attacker replays it: release 10 by k1 under list 1, then list 2
// hands over (to k2 alone, or to k2 and roots r4, r5, r6 too) and release 3
// by k2 comes. It keeps the installed release 10 when its manifest is still
// served at its content address, is refused without it, and release 11 by
// k2 is taken afterwards. The same when the number was kept by a launcher
// before the key lists counted by roots (only the key's line).
struct RotationReplay {
    const char* label;
    bool rootHandOver;
    bool previousRecord;  // the file holds only "10 signed-game key:<k1> <manifest>"
    bool acceptedServed;  // release 10's manifest is still at its content address
};

void PrintTo(const RotationReplay& r, std::ostream* os) {
    *os << r.label;
}

class ReplayAfterRotation : public KeyListCheck, public ::testing::WithParamInterface<RotationReplay> {};

TEST_P(ReplayAfterRotation, NeverTakesALowerNumberUnderTheNewKey) {
    const RotationReplay& p = GetParam();
    serveList(1, writeKeyList(listOf(1, {&k.k1}), {&k.r1, &k.r2}));
    const Release accepted = makeRelease(10, k.k1, gameOf(10));
    install(accepted);
    if (p.previousRecord) {
        launcher.reset();
        writeFile(game / kAcceptedReleaseName, "10 signed-game " + keySource(publicKeyText(k.k1.publicKey())) + " " +
                                                   accepted.statement.manifestSha256 + "\n");
    }
    if (p.rootHandOver)
        serveList(2, writeKeyList(rotationTo456(2, k.k2), {&k.r1, &k.r3, &k.r4, &k.r5}));
    else
        serveList(2, writeKeyList(listOf(2, {&k.k2}), {&k.r2, &k.r3}));
    const Release older = makeRelease(3, k.k2, gameOf(3));
    serve(older);
    if (!p.acceptedServed) answer(kObjectsPrefix + accepted.statement.manifestSha256, "not found", 404);
    const std::vector<std::string> manifests{accepted.statement.manifestSha256, older.statement.manifestSha256};
    if (p.acceptedServed) {
        const auto before = treeOf(game);
        const size_t logFrom = server.requests().size();
        controller().autoStart();
        EXPECT_EQ(settle(controller()), LauncherState::Ready) << messageOf(controller());
        EXPECT_EQ(messageOf(controller()), "Сервер пока предлагает более старый выпуск; остаётся установленный");
        EXPECT_EQ(gameFileRequests(logFrom, manifests), std::vector<std::string>{});
        EXPECT_EQ(treeOf(game), before);
    } else {
        expectRefusedBeforeAnyGameFile(kOlder, manifests);
    }
    EXPECT_EQ(acceptedUnder(k.k2), std::nullopt) << "release 3 was recorded";
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->version, 2u);

    launcher.reset();
    install(makeRelease(11, k.k2, gameOf(11)));
    EXPECT_EQ(acceptedUnder(k.k2), 11u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplayAfterRotation,
    ::testing::Values(RotationReplay{"release_key_rotated_installed_kept", false, false, true},
                      RotationReplay{"release_key_rotated_refused", false, false, false},
                      RotationReplay{"roots_handed_over_installed_kept", true, false, true},
                      RotationReplay{"roots_handed_over_refused", true, false, false},
                      RotationReplay{"previous_record_release_key_rotated_refused", false, true, false},
                      RotationReplay{"previous_record_roots_handed_over_installed_kept", true, true, true}),
    [](const ::testing::TestParamInfo<RotationReplay>& param) { return std::string(param.param.label); });

// Once the roots' line is written it decides: a higher number kept under a
// key these roots never delegated (the folder used once with other keys)
// does not hold their releases back, though before that line every key's
// number counted.
TEST_F(KeyListCheck, TheRootsLineDecidesOnceWritten) {
    serveList(1, writeKeyList(listOf(1, {&k.k1}), {&k.r1, &k.r2}));
    const Release accepted = makeRelease(10, k.k1, gameOf(10));
    install(accepted);
    launcher.reset();
    const std::string stranger = "50 signed-game " + keySource(publicKeyText(k.stranger.publicKey())) + " " +
                                 accepted.statement.manifestSha256 + "\n";
    writeFile(game / kAcceptedReleaseName, readFile(game / kAcceptedReleaseName) + stranger);
    install(makeRelease(11, k.k1, gameOf(11)));
    EXPECT_EQ(acceptedUnder(k.k1), 11u);
}

// A missed version that does not check out stops the walk: nothing of the
// versions walked before it is kept either. List 3 hands r4, r5, r6 over
// to other roots signed by those alone, and list 4 is signed by them.
TEST_F(KeyListCheck, AWalkThatBreaksOffKeepsNothing) {
    serveList(1, writeKeyList(listOf(1, {&k.k1}), {&k.r1, &k.r2}));
    install(makeRelease(1, k.k1, gameOf(1)));
    const std::optional<AcceptedKeyList> before = record();
    answer(kKeyListVersionPrefix + std::string("2"),
           writeKeyList(rotationTo456(2, k.k1), {&k.r1, &k.r3, &k.r4, &k.r5}));
    KeyList takeover = listOf(3, {&k.k2});
    takeover.roots = {k.stranger.publicKey(), k.k2.publicKey()};
    takeover.threshold = 2;
    answer(kKeyListVersionPrefix + std::string("3"), writeKeyList(takeover, {&k.stranger, &k.k2}));
    serveList(4, writeKeyList(listOf(4, {&k.k2}), {&k.stranger, &k.k2}));
    const Release refused = makeRelease(2, k.k2, gameOf(2));
    serve(refused);
    expectRefusedBeforeAnyGameFile(kNotSigned, {refused.statement.manifestSha256});
    EXPECT_TRUE(asked(kKeyListVersionPrefix + std::string("3")));
    EXPECT_EQ(record(), before);
}

// Today's publications: no key list on the server and a statement signed by
// a root, taken where one root is enough and refused where two are needed.
TEST_F(KeyListCheck, AStatementSignedByARootNeedsAThresholdOfOne) {
    trust->threshold = 1;
    install(makeRelease(1, k.r3, gameOf(1)));
    EXPECT_FALSE(record()) << "nothing to record without a list";

    launcher.reset();
    trust->threshold = 2;
    const Release refused = makeRelease(2, k.r3, gameOf(2));
    serve(refused);
    expectRefusedBeforeAnyGameFile(kNotSigned, {refused.statement.manifestSha256});
}

// A server that stops serving the list (404) cannot bring a revoked key
// back: the accepted list stays in force.
TEST_F(KeyListCheck, AListThatDisappearsLeavesTheAcceptedOneInForce) {
    serveList(2, writeKeyList(listOf(2, {&k.k2}), {&k.r1, &k.r2}));
    install(makeRelease(1, k.k2, gameOf(1)));
    answer(kKeyListPath, "not found", 404);
    const Release refused = makeRelease(2, k.k1, gameOf(2));
    serve(refused);
    expectRefusedBeforeAnyGameFile(kNotSigned, {refused.statement.manifestSha256});
    install(makeRelease(3, k.k2, gameOf(3)));
}

}  // namespace

}  // namespace ondrel
