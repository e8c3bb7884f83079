// The launcher core over TLS. A certificate from a CA nobody trusts is
// refused anywhere (the test server with a throw-away CA). The rest runs
// through tests/e2e/https_test.sh, inside a private mount namespace whose
// system trust bundle holds only the test CA, given in the environment with
// an nginx serving the published demo game: a certificate from that CA for
// another host name is refused, and one for 127.0.0.1 installs the game.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "core/controller/launcher.h"
#include "core/release/manifest_fetch.h"
#include "storage/install_layout.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_ca.h"
#include "tests/support/test_server.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Why a test that needs the environment of https_test.sh is skipped without it.
constexpr const char* kThroughScript = "runs through tests/e2e/https_test.sh, which sets its environment";

// A manifest of one file, as any server of the game sends one.
const std::string kManifest =
    R"({"ok":true,"game":{"slug":"demo"},"files":[{"path":"a","size":1,"sha256":")" + std::string(64, '0') + R"("}]})";

const std::string kUntrusted =
    std::string("Нет связи с сервером: ") + curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION);

struct Https : ::testing::Test {
    PrivateHome home;
    TempDir certificates;

    // The manifest fetched from a test server with `tls`, as the start-up
    // fetches it: the failure's text, after checking nothing was accepted and
    // the failure came before any request (the certificate, not the server).
    std::string refusal(const PemFiles& tls) {
        TestServer server(tls);
        server.answer(kManifestPath, Answer::text(kManifest));
        const std::atomic<bool> never{false};
        const ManifestFetchResult fetched = fetchManifest(server.url(), NetLimits{}, StopToken(never));
        EXPECT_TRUE(fetched.manifest.slug.empty());
        EXPECT_GE(server.connections(), 1);
        EXPECT_EQ(server.requestCount(), 0u);
        return describeFailure(fetched.outcome.failure);
    }
};

// A certificate from the trusted test CA for 127.0.0.1: the manifest is
// accepted and the whole game installs over TLS, byte for byte.
TEST_F(Https, TrustedCertificateInstallsTheGame) {
    if (env("ONDREL_TEST_HTTPS_GOOD").empty()) GTEST_SKIP() << kThroughScript;
    const std::string url = env("ONDREL_TEST_HTTPS_GOOD");
    ScopedEnv server("ONDREL_SERVER", url.c_str());
    Settings settings;
    loadSettings(settings);
    ASSERT_EQ(settings.serverUrl, url);
    Launcher launcher;
    launcher.autoStart();
    ASSERT_EQ(settle(launcher), LauncherState::NeedsDownload) << messageOf(launcher);
    launcher.startDownload();
    ASSERT_EQ(settle(launcher), LauncherState::Ready) << messageOf(launcher);

    const fs::path game = env("ONDREL_TEST_HTTPS_GAME");
    const fs::path installed = gameDir(settings.installDir, launcher.snapshot().gameSlug);
    size_t compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(game)) {
        if (!entry.is_regular_file()) continue;
        const fs::path rel = fs::relative(entry.path(), game);
        EXPECT_TRUE(readFile(installed / rel) == readFile(entry.path())) << rel << " differs";
        ++compared;
    }
    EXPECT_GE(compared, 5u);
}

// A certificate from a CA nobody trusts: the error view gets the library's
// certificate text after the fixed prefix.
TEST_F(Https, UnknownCaShowsTheLibrarysText) {
    const TestCa stranger(certificates.path(), "stranger-ca");
    EXPECT_EQ(refusal(stranger.issue(certificates.path(), "unknown-ca", "127.0.0.1")), kUntrusted);
}

// A certificate from the trusted CA for another host name: the same text.
// Its twin for 127.0.0.1 from the same server is accepted, so the refusal is
// the name's.
TEST_F(Https, WrongHostNameShowsTheLibrarysText) {
    if (env("ONDREL_TEST_HTTPS_CA").empty()) GTEST_SKIP() << kThroughScript;
    const TestCa trusted(
        PemFiles{.certificate = env("ONDREL_TEST_HTTPS_CA") + ".crt", .key = env("ONDREL_TEST_HTTPS_CA") + ".key"});
    EXPECT_EQ(refusal(trusted.issue(certificates.path(), "wrong-host", "wrong.example.org")), kUntrusted);

    TestServer right(trusted.issue(certificates.path(), "right-host", "127.0.0.1"));
    right.answer(kManifestPath, Answer::text(kManifest));
    const std::atomic<bool> never{false};
    const ManifestFetchResult fetched = fetchManifest(right.url(), NetLimits{}, StopToken(never));
    EXPECT_EQ(describeFailure(fetched.outcome.failure), "");
    EXPECT_EQ(fetched.manifest.slug, "demo");
}

}  // namespace

}  // namespace ondrel
