// The signed release check against the test server on 127.0.0.1: a table of
// hostile servers, each refused in its own words before any game file is
// asked for and without a change in the game folder; and what a trusted
// release goes on with: files by content, the accepted number, a fresh
// folder, a block index the signature vouches for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/controller/launcher.h"
#include "net/http.h"
#include "net/release_statement.h"
#include "storage/accepted_releases.h"
#include "storage/install_layout.h"
#include "tests/core/release/signed_release_server.h"
#include "tests/support/block_index_of.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/manifest_json.h"
#include "tests/support/private_home.h"
#include "tests/support/signed_release.h"
#include "tests/support/test_server.h"
#include "tests/support/unchecked_hooks.h"
#include "tests/support/wait_for.h"

namespace ondrel {

namespace {

struct Hostile {
    const char* label;
    // Changes what the server answers, given the accepted release 2 and a
    // well-made release 3 of the same game.
    std::function<void(ReleaseCheck&, const Release& accepted, Release& next)> serve;
    std::string text;
};

void PrintTo(const Hostile& h, std::ostream* os) {
    *os << h.label;
}

class HostileServer : public ReleaseCheck, public ::testing::WithParamInterface<Hostile> {
public:
    void serveAltered(const Release& accepted, Release& next) { GetParam().serve(*this, accepted, next); }
};

// After release 2 was installed and accepted, the server offers something
// that must not be taken: the error state with its text, no game file asked
// for, the game folder as it was.
TEST_P(HostileServer, IsRefusedBeforeAnyGameFileAndChangesNothing) {
    const Release accepted = makeRelease(2, trusted, gameOf(2));
    install(accepted);
    Release next = makeRelease(3, trusted, gameOf(3));
    serve(next);
    serveAltered(accepted, next);
    // Manifests are not game files: the accepted, the next and the replayed
    // one (a launcher takes the one a statement names by its address).
    const std::string replayed = makeRelease(1, trusted, gameOf(1)).statement.manifestSha256;
    expectRefusedBeforeAnyGameFile(GetParam().text,
                                   {accepted.statement.manifestSha256, next.statement.manifestSha256, replayed});
    EXPECT_EQ(acceptedOf(game), 2u);
    EXPECT_FALSE(controller().snapshot().playInstalled) << "the installed game offered under another release";
    // "Повторить" asks again and is refused again.
    controller().retry();
    EXPECT_EQ(settle(controller()), LauncherState::Error);
    EXPECT_EQ(messageOf(controller()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileServer,
    ::testing::Values(
        Hostile{"no_statement", [](auto& fixture, auto&, auto&) { fixture.answer(kReleasePath, "not found", 404); },
                kNotSigned},
        Hostile{"unknown_key",
                [](auto& fixture, auto&, auto& next) {
                    SecretKey third;
                    third.generate();
                    fixture.answer(kReleasePath, writeStatement(next.statement, third));
                },
                kNotSigned},
        Hostile{"one_changed_byte",
                [](auto& fixture, auto&, auto& next) {
                    std::string text = next.statementText;
                    text[text.find("release 3") + 8] = '9';
                    fixture.answer(kReleasePath, text);
                },
                kNotSigned},
        // Mix-and-match: release 3's manifest under the statement of release
        // 2, whose own manifest the server no longer has.
        Hostile{"another_releases_manifest",
                [](auto& fixture, auto& accepted, auto&) {
                    fixture.answer(kReleasePath, accepted.statementText);
                    fixture.answer(kObjectsPrefix + accepted.statement.manifestSha256, "not found", 404);
                },
                kNotSigned},
        Hostile{"another_slugs_statement",
                [](auto& fixture, auto&, auto& next) {
                    ReleaseStatement other = next.statement;
                    other.slug = "other-game";
                    fixture.answer(kReleasePath, writeStatement(other, fixture.trusted));
                },
                kNotSigned},
        Hostile{"expired", [](auto& fixture, auto&, auto& next) { fixture.now = next.statement.expiresAt; },
                expiredText("19.12.2025", "19.12.2025")},
        // The accepted release's manifest is gone: staying on it is not
        // possible, and the older one would install older files.
        Hostile{"replay_of_an_older_release",
                [](auto& fixture, auto& accepted, auto&) {
                    fixture.serve(makeRelease(1, fixture.trusted, gameOf(1)));
                    fixture.answer(kObjectsPrefix + accepted.statement.manifestSha256, "not found", 404);
                },
                kOlder},
        Hostile{"garbage", [](auto& fixture, auto&, auto&) { fixture.answer(kReleasePath, "<html>hello</html>"); },
                kNotSigned},
        Hostile{"empty", [](auto& fixture, auto&, auto&) { fixture.answer(kReleasePath, ""); }, kNotSigned},
        Hostile{"sixteen_mib",
                [](auto& fixture, auto&, auto& next) {
                    fixture.answer(kReleasePath, next.statementText + std::string(16 << 20, '\n'));
                },
                kNotSigned}),
    [](const ::testing::TestParamInfo<Hostile>& param) { return std::string(param.param.label); });

// A statement of 16 MiB is given up at the size cap, not read to its end.
TEST_F(ReleaseCheck, AHugeStatementIsNotReadToItsEnd) {
    const Release r = makeRelease(1, trusted, gameOf(1));
    serve(r);
    answer(kReleasePath, r.statementText + std::string(16 << 20, '\n'));
    controller().autoStart();
    EXPECT_EQ(settle(controller()), LauncherState::Error);
    EXPECT_EQ(messageOf(controller()), kNotSigned);
    EXPECT_LT(server.bytesSent(kReleasePath), uint64_t{4} << 20);
}

// A trusted release comes by content only, and its number is recorded before
// anything else; the same number again is fine, a later one moves it on.
TEST_F(ReleaseCheck, TrustedReleaseInstallsByContentAndRecordsItsNumber) {
    const Release first = makeRelease(1, trusted, gameOf(1));
    install(first);
    for (const ServedRequest& request : server.requests())
        EXPECT_EQ(request.path.rfind(kDownloadPrefix, 0), std::string::npos) << request.path;
    EXPECT_EQ(acceptedOf(game), 1u);
    EXPECT_TRUE(controller().snapshot().releasesChecked);

    controller().autoStart();
    EXPECT_EQ(settle(controller()), LauncherState::Ready) << messageOf(controller());
    install(makeRelease(2, trusted, gameOf(2)));
    EXPECT_EQ(acceptedOf(game), 2u);
}

// Either of two trusted keys will do: a release signed with the older key
// and the next one with the newer, as when the publisher's key changes.
TEST_F(ReleaseCheck, EitherOfTwoTrustedKeysIsTaken) {
    install(makeRelease(1, previous, gameOf(1)));
    install(makeRelease(2, trusted, gameOf(2)));
    EXPECT_EQ(acceptedOf(game), 2u);
}

// A statement a cache kept a moment longer names the manifest published
// before the one received: the signed manifest comes from its content
// address, and that release is installed as it was signed.
TEST_F(ReleaseCheck, TheSignedManifestComesFromItsContentAddress) {
    const Release signedOne = makeRelease(1, trusted, gameOf(1));
    serve(signedOne);
    const Release newer = makeRelease(2, trusted, gameOf(2));
    answer(kManifestPath, newer.manifestJson);
    controller().autoStart();
    ASSERT_EQ(settle(controller()), LauncherState::NeedsDownload) << messageOf(controller());
    EXPECT_EQ(server.requestCount(kObjectsPrefix + signedOne.statement.manifestSha256), 1u);
    controller().startDownload();
    ASSERT_EQ(settle(controller()), LauncherState::Ready) << messageOf(controller());
    for (const auto& [path, bytes] : signedOne.files) EXPECT_TRUE(readFile(game / path) == bytes) << path;
    EXPECT_EQ(acceptedOf(game), 1u);
}

// A launcher that checks signatures asks for the statement first and takes
// the manifest it names from its content address, which never changes (so a
// caching edge answers it, not the origin); the manifest request only when
// the server keeps no such object, or other bytes under its address.
TEST_F(ReleaseCheck, TheManifestComesFromTheAddressTheStatementNames) {
    struct Case {
        const char* label;
        int objectStatus;
        bool otherBytes;
        size_t manifestRequests;
    };
    uint64_t number = 0;
    for (const Case c : {Case{"kept", 200, false, 0}, Case{"missing", 404, false, 1}, Case{"other bytes", 200, true, 1}}) {
        SCOPED_TRACE(c.label);
        ++number;
        const Release r = makeRelease(number, trusted, gameOf(static_cast<int>(number)));
        serve(r);
        const std::string object = kObjectsPrefix + r.statement.manifestSha256;
        if (c.objectStatus != 200) answer(object, "not found", c.objectStatus);
        if (c.otherBytes) answer(object, makeRelease(99, trusted, gameOf(99)).manifestJson);
        const size_t manifests = server.requestCount(kManifestPath);
        controller().autoStart();
        ASSERT_EQ(settle(controller()), LauncherState::NeedsDownload) << messageOf(controller());
        EXPECT_EQ(server.requestCount(kManifestPath) - manifests, c.manifestRequests);
        controller().startDownload();
        ASSERT_EQ(settle(controller()), LauncherState::Ready) << messageOf(controller());
        for (const auto& [path, bytes] : r.files) EXPECT_TRUE(readFile(game / path) == bytes) << path;
        EXPECT_EQ(acceptedOf(game), number);
    }
}

// The accepted number belongs to the game folder: a fresh installation
// folder has accepted nothing and takes an older release.
TEST_F(ReleaseCheck, AFreshInstallFolderStartsFromNothing) {
    const Release accepted = makeRelease(2, trusted, gameOf(2));
    install(accepted);
    serve(makeRelease(1, trusted, gameOf(1)));
    answer(kObjectsPrefix + accepted.statement.manifestSha256, "not found", 404);
    controller().autoStart();
    ASSERT_EQ(settle(controller()), LauncherState::Error);
    EXPECT_EQ(messageOf(controller()), kOlder);

    const fs::path other = home / "Elsewhere";
    controller().applyInstallDir(other.string());
    controller().autoStart();
    EXPECT_EQ(settle(controller()), LauncherState::NeedsDownload) << messageOf(controller());
    EXPECT_EQ(acceptedOf(other / "signed-game"), 1u);
    EXPECT_EQ(acceptedOf(game), 2u);
}

// A clock 400 days ahead: the statement of the release this launcher
// accepted and installed has "expired". The text names both dates and asks
// to check the clock, and the installed game still starts, on every start
// and "Повторить"; a release not accepted before is never offered so.
TEST_F(ReleaseCheck, AClockAheadStillPlaysTheAcceptedInstalledRelease) {
    std::map<std::string, std::string> files = gameOf(2);
    files["start.sh"] = "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n";
    const Release accepted = makeRelease(2, trusted, files);
    install(accepted);
    now = kNow + 400 * 86400;
    const std::string text = expiredText("19.12.2025", "10.01.2027");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "start" : "Повторить");
        if (start == 0) {
            launcher.reset();
            controller().autoStart();
        } else {
            controller().retry();
        }
        ASSERT_EQ(settle(controller()), LauncherState::Error);
        EXPECT_EQ(messageOf(controller()), text);
        ASSERT_TRUE(controller().snapshot().playInstalled);
    }
    controller().launchGame();
    EXPECT_TRUE(waitFor([&] { return fs::exists(game / "started"); })) << messageOf(controller());

    // The same release, expired, in a folder that never accepted it.
    controller().applyInstallDir((home / "Elsewhere").string());
    controller().retry();
    ASSERT_EQ(settle(controller()), LauncherState::Error);
    EXPECT_EQ(messageOf(controller()), text);
    EXPECT_FALSE(controller().snapshot().playInstalled);
}

// A statement an edge kept a little longer (release 1 after release 2 was
// accepted and installed): the player stays on the installed release, ready
// to play with a quiet note, on start and "Повторить", and nothing of the
// game is fetched. Only when the accepted release's manifest is gone too
// (so the older one would install older files) is it refused.
TEST_F(ReleaseCheck, AnOlderStatementKeepsTheInstalledRelease) {
    const Release accepted = makeRelease(2, trusted, gameOf(2));
    install(accepted);
    const auto before = treeOf(game);
    const Release older = makeRelease(1, trusted, gameOf(1));
    serve(older);
    const size_t logFrom = server.requests().size();
    const std::string note = "Сервер пока предлагает более старый выпуск; остаётся установленный";
    controller().autoStart();
    EXPECT_EQ(settle(controller()), LauncherState::Ready) << messageOf(controller());
    EXPECT_EQ(messageOf(controller()), note);
    controller().retry();
    EXPECT_EQ(settle(controller()), LauncherState::Ready) << messageOf(controller());
    EXPECT_EQ(messageOf(controller()), note);
    EXPECT_EQ(gameFileRequests(logFrom, {accepted.statement.manifestSha256, older.statement.manifestSha256}),
              std::vector<std::string>{});
    EXPECT_EQ(treeOf(game), before);
    EXPECT_EQ(acceptedOf(game), 2u);

    answer(kObjectsPrefix + accepted.statement.manifestSha256, "not found", 404);
    controller().retry();
    EXPECT_EQ(settle(controller()), LauncherState::Error);
    EXPECT_EQ(messageOf(controller()), kOlder);
    EXPECT_EQ(treeOf(game), before);
}

// The accepted number belongs to the signing key, not to the address: the
// same server at another address (a new port, a mirror) still refuses an
// older release, and a number an earlier launcher kept by address counts.
TEST_F(ReleaseCheck, AcceptedNumbersFollowTheKeyAcrossAddressesAndUpgrades) {
    install(makeRelease(2, trusted, gameOf(2)));
    TestServer mirror;
    const Release older = makeRelease(1, trusted, gameOf(1));
    mirror.answer(kManifestPath, Answer::text(older.manifestJson));
    mirror.answer(kReleasePath, Answer::text(older.statementText));
    launcher.reset();
    Settings settings;
    settings.serverUrl = mirror.url();
    settings.installDir = home / "Games";
    LauncherHooks hooks;
    hooks.wallClock = [this] { return now.load(); };
    hooks.trust = {.keys = {trusted.publicKey()}, .checked = true};
    launcher = std::make_unique<Launcher>(settings, hooks);
    launcher->autoStart();
    EXPECT_EQ(settle(*launcher), LauncherState::Error);
    EXPECT_EQ(messageOf(*launcher), kOlder);
    launcher.reset();

    // The file as an earlier launcher left it: release 5 accepted from this address.
    writeFile(game / kAcceptedReleaseName, "5 signed-game " + server.url() + "\n");
    serve(makeRelease(3, trusted, gameOf(3)));
    controller().autoStart();
    EXPECT_EQ(settle(controller()), LauncherState::Error);
    EXPECT_EQ(messageOf(controller()), kOlder);
    install(makeRelease(6, trusted, gameOf(6)));
    EXPECT_EQ(acceptedOf(game), 6u);
}

// Without trusted keys nothing is asked beyond the manifest, and the window
// says that releases go unchecked.
TEST_F(ReleaseCheck, WithoutKeysNoStatementIsAskedFor) {
    const Release r = makeRelease(1, trusted, gameOf(1));
    serve(r);
    answer(kReleasePath, "not found", 404);
    Launcher& l = controller(false);
    l.autoStart();
    ASSERT_EQ(settle(l), LauncherState::NeedsDownload) << messageOf(l);
    l.startDownload();
    ASSERT_EQ(settle(l), LauncherState::Ready) << messageOf(l);
    EXPECT_EQ(server.requestCount(kReleasePath), 0u);
    EXPECT_GT(server.requestCount(kDownloadPrefix + std::string("data/a.bin")), 0u);
    EXPECT_FALSE(l.snapshot().releasesChecked);
    EXPECT_FALSE(fs::exists(game / kAcceptedReleaseName));
}

struct IndexCase {
    const char* label;
    bool forged;
};

void PrintTo(const IndexCase& c, std::ostream* os) {
    *os << c.label;
}

class SignedBlockIndex : public ReleaseCheck, public ::testing::WithParamInterface<IndexCase> {};

// A large file's update reads its block index from the address its signed
// digest names; an index whose bytes are not the ones signed is refused, and
// the file then comes whole. Either way the file ends as signed.
TEST_P(SignedBlockIndex, IsUsedOnlyWhenItsBytesAreTheSignedOnes) {
    std::map<std::string, std::string> files = gameOf(1);
    files["data/big.bin"] = bytesOf("big", 3 << 20);
    install(makeRelease(1, trusted, files));

    std::string changed = files["data/big.bin"];
    changed.replace(1000000, 9, "patched!!");
    files["data/big.bin"] = changed;
    Release next = makeRelease(2, trusted, files);
    const std::string index = blockIndexBytesOf(changed);
    for (FileEntry& f : next.manifest.files) {
        if (f.path != "data/big.bin") continue;
        f.blocks = f.sha256;
        f.blocksSha256 = sha256Hex(index);
    }
    next.manifestJson = manifestJson(next.manifest);
    next.statement.manifestSha256 = sha256Hex(next.manifestJson);
    next.statement.manifestSize = next.manifestJson.size();
    next.statementText = writeStatement(next.statement, trusted);
    serve(next);
    // A forged index: well-formed and of the very file, one block's sum
    // changed, so not the bytes signed.
    std::string servedIndex = index;
    if (GetParam().forged) servedIndex.back() = static_cast<char>(servedIndex.back() ^ 1);
    answer(kObjectsPrefix + sha256Hex(index), servedIndex);

    controller().autoStart();
    ASSERT_EQ(settle(controller()), LauncherState::NeedsDownload) << messageOf(controller());
    const uint64_t offered = controller().snapshot().pendingBytes;
    if (GetParam().forged) {
        EXPECT_EQ(offered, changed.size()) << "a refused index leaves the whole file";
    } else {
        EXPECT_LT(offered, changed.size() / 4) << "the signed index makes a delta";
    }
    EXPECT_EQ(server.requestCount(kBlocksPrefix + sha256Hex(changed)), 0u) << "the index by path is not asked for";
    controller().startDownload();
    ASSERT_EQ(settle(controller()), LauncherState::Ready) << messageOf(controller());
    EXPECT_TRUE(readFile(game / "data/big.bin") == changed);
}

INSTANTIATE_TEST_SUITE_P(Indexes, SignedBlockIndex,
                         ::testing::Values(IndexCase{"signed", false}, IndexCase{"forged", true}),
                         [](const ::testing::TestParamInfo<IndexCase>& param) {
                             return std::string(param.param.label);
                         });

}  // namespace

}  // namespace ondrel
