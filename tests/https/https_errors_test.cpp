// The launcher core against nginx over TLS with a throw-away CA. Run by
// https_test.sh inside a private mount namespace in which the system trust
// bundle holds only that CA; the servers' addresses come in the environment.
// Skipped when run on its own.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/launcher.h"
#include "core/manifest_fetch.h"
#include "storage/install_layout.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/temp_dir.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct Https : ::testing::Test {
    TempDir temp;
    ScopedEnv home{"HOME", (temp / "home").c_str()};
    ScopedEnv configHome{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv dataHome{"XDG_DATA_HOME", nullptr};

    void SetUp() override {
        if (env("ONDREL_TEST_HTTPS_GOOD").empty())
            GTEST_SKIP() << "run through tests/https/https_test.sh (needs the test CA and the servers)";
    }
};

// A certificate from the trusted test CA for 127.0.0.1: the manifest is
// accepted and the whole game installs over TLS, byte for byte.
TEST_F(Https, TrustedCertificateInstallsTheGame) {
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

// A certificate for another host name, and one from a CA nobody trusts: the
// error view gets the library's certificate text after the fixed prefix.
TEST_F(Https, UntrustedCertificatesShowTheLibrarysText) {
    const std::string expected =
        std::string("Нет связи с сервером: ") + curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION);
    for (const char* name : {"ONDREL_TEST_HTTPS_WRONG_HOST", "ONDREL_TEST_HTTPS_UNKNOWN_CA"}) {
        SCOPED_TRACE(name);
        const std::string url = env(name);
        ASSERT_FALSE(url.empty());
        // The manifest task on this thread, as the start-up runs it.
        const std::atomic<bool> never{false};
        const ManifestFetchResult fetched = fetchManifest(url, NetLimits{}, StopToken(never));
        EXPECT_EQ(describeFailure(fetched.outcome.failure), expected);
        // Nothing was accepted, so no game folder would be made.
        EXPECT_TRUE(fetched.manifest.slug.empty());
    }
}

}  // namespace

}  // namespace ondrel
