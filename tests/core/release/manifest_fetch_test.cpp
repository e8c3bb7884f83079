// The start-up manifest fetch against real HTTP on 127.0.0.1: every outcome
// of the request, the size cap, the time limits, and what survives a failure.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/controller/launcher.h"
#include "storage/install_layout.h"
#include "storage/sha256.h"
#include "tests/support/closed_port.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/unchecked_hooks.h"

namespace ondrel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr size_t kCap = 16777216;
const std::string kNoConnection = "Нет связи с сервером: ";
const std::string kRateLimited = "Слишком много попыток. Подожди минуту.";

struct GameFile {
    std::string path;
    std::string contents;
};

std::string manifestJson(const std::string& slug, const std::string& name, const std::vector<GameFile>& files) {
    std::string json = R"({"ok":true,"game":{"slug":")" + slug + R"(","name":")" + name +
                       R"("},"launch":{"linux":"bin/demo"},"files":[)";
    for (size_t i = 0; i < files.size(); ++i) {
        Sha256 hash;
        hash.update(files[i].contents.data(), files[i].contents.size());
        if (i > 0) json += ",";
        json += R"({"path":")" + files[i].path + R"(","size":)" + std::to_string(files[i].contents.size()) +
                R"(,"sha256":")" + hash.finishHex() + R"("})";
    }
    return json + "]}";
}

const std::vector<GameFile> kGame = {{"bin/demo", "program bytes"}, {"data/world.pak", std::string(5000, 'w')}};

// The manifest as the window sees it: slug, name and file count.
struct Shown {
    std::string slug;
    std::string name;
    uint64_t files;
};

Shown manifestOf(const Launcher& launcher) {
    const LauncherView v = launcher.snapshot();
    return {v.gameSlug, v.gameName, v.fileCount};
}

class ManifestFetch : public ::testing::Test {
protected:
    // The manifest's answer; a redirect points where a followed one would
    // land: a success the launcher must never see.
    void answerManifest(int status, const std::string& body, std::chrono::milliseconds delay = 0ms) {
        Answer answer = Answer::text(body, status).delayed(delay);
        if (status >= 300 && status < 400) answer = answer.header("Location", server.url() + "/moved");
        server.answer(kManifestPath, answer);
        server.answer("/moved", Answer::text(body));
    }

    size_t downloadRequests() const {
        size_t count = 0;
        for (const ServedRequest& r : server.requests()) count += r.path.rfind(kDownloadPrefix, 0) == 0 ? 1 : 0;
        return count;
    }

    PrivateHome home;
    TestServer server;
    std::optional<ScopedEnv> serverEnv;
    std::unique_ptr<Launcher> launcher;  // destroyed before the servers

    // A fresh controller whose settings point at `url` through ONDREL_SERVER.
    Launcher& makeLauncher(const std::string& url, const NetLimits& limits = {}) {
        launcher.reset();
        serverEnv.reset();
        serverEnv.emplace("ONDREL_SERVER", url.c_str());
        loadSettings(settings);
        EXPECT_EQ(settings.serverUrl, url);
        LauncherHooks hooks = uncheckedHooks();
        hooks.limits = limits;
        hooks.waitTime = [](std::chrono::milliseconds) { return std::chrono::milliseconds(0); };
        hooks.availableSpace = [](const fs::path&) { return std::optional<uint64_t>(1ull << 40); };
        launcher = std::make_unique<Launcher>(settings, hooks);
        return *launcher;
    }

    fs::path configFile() const { return home.configDir() / "OndrelLauncher" / "config.ini"; }
    fs::path gameFolder(const std::string& slug) const { return gameDir(settings.installDir, slug); }

    Settings settings;
};

TEST_F(ManifestFetch, ValidManifestIsStoredSavedAndVerified) {
    answerManifest(200, manifestJson("demo", "Демо", kGame), 300ms);
    Launcher& l = makeLauncher(server.url());
    writeFile(gameFolder("demo") / "bin/demo", "program bytes");

    l.autoStart();
    EXPECT_EQ(stateOf(l), LauncherState::Connecting);
    ASSERT_EQ(settle(l), LauncherState::NeedsDownload);

    const std::vector<ServedRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, kManifestPath);
    EXPECT_EQ(seen[0].body, "");
    EXPECT_EQ(seen[0].header("Content-Length"), "0");
    EXPECT_EQ(seen[0].header("User-Agent"), "OndrelLauncher/1.0");
    {
        const LauncherView v = l.snapshot();
        EXPECT_FALSE(v.failure);
        EXPECT_EQ(v.gameSlug, "demo");
        EXPECT_EQ(v.gameName, "Демо");
        EXPECT_EQ(v.fileCount, 2u);
        EXPECT_EQ(v.pendingFiles, 1u);  // the program is in place
        EXPECT_EQ(v.pendingBytes, 5000u);
        EXPECT_TRUE(v.installed);
    }
    // The launch path arrived: the program is found but cannot start (it is no ELF file).
    l.launchGame();
    EXPECT_EQ(messageOf(l), "Не удалось запустить игру: Exec format error");
    EXPECT_TRUE(fs::is_regular_file(configFile()));
    EXPECT_NE(readFile(gameFolder("demo") / ".ondrel_state").find("\tbin/demo\n"), std::string::npos);

    // With the missing file in place the same fetch ends ready to play.
    writeFile(gameFolder("demo") / "data/world.pak", std::string(5000, 'w'));
    answerManifest(200, manifestJson("demo", "Демо", kGame));
    l.retry();
    EXPECT_EQ(settle(l), LauncherState::Ready);
    EXPECT_EQ(server.requestCount(kManifestPath), 2u);
}

TEST_F(ManifestFetch, RefusalsEndInErrorWithTheirMessages) {
    const std::string valid = manifestJson("demo", "Demo", kGame);
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {301, valid, "Сервер вернул неожиданный ответ (код 301)"},  // not followed
        {404, "", "Сервер вернул неожиданный ответ (код 404)"},
        {429, valid, kRateLimited},
        {500, "", "Сервер ответил кодом 500"},
        {503, "busy", "Сервер ответил кодом 503"},
        {200, "{not json", "Сервер вернул неожиданный ответ (код 200)"},
        {200, valid + ",", "Сервер вернул неожиданный ответ (код 200)"},
        {200, R"({"ok":true,"game":{"slug":"a b"}})", "Сервер прислал некорректный идентификатор игры"},
    };
    size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 20));
        answerManifest(c.status, c.body);
        Launcher& l = makeLauncher(server.url());
        l.autoStart();
        ASSERT_EQ(settle(l), LauncherState::Error);
        EXPECT_EQ(messageOf(l), c.message);
        EXPECT_EQ(server.requestCount(kManifestPath), ++requests);
        EXPECT_EQ(server.requestCount("/moved"), 0u);
        EXPECT_TRUE(manifestOf(l).slug.empty());
        EXPECT_FALSE(fs::exists(configFile()));
        EXPECT_FALSE(fs::exists(gameFolder("demo")));
    }
}

TEST_F(ManifestFetch, BodyIsCappedAtSixteenMebibytes) {
    const std::string json = manifestJson("demo", "Demo", kGame);
    const std::string exact = json + std::string(kCap - json.size(), ' ');
    ASSERT_EQ(exact.size(), kCap);
    answerManifest(200, exact);
    Launcher& l = makeLauncher(server.url());
    l.autoStart();
    ASSERT_EQ(settle(l), LauncherState::NeedsDownload);
    EXPECT_EQ(manifestOf(l).slug, "demo");

    answerManifest(200, exact + " ");
    l.retry();
    ASSERT_EQ(settle(l), LauncherState::Error);
    EXPECT_EQ(messageOf(l), kNoConnection + "Failed writing received data to disk/application");
    EXPECT_EQ(manifestOf(l).slug, "demo");
}

TEST_F(ManifestFetch, ClosedPortIsNoConnection) {
    Launcher& l = makeLauncher(closedPortUrl());
    l.autoStart();
    ASSERT_EQ(settle(l), LauncherState::Error);
    EXPECT_EQ(messageOf(l), kNoConnection + "Couldn't connect to server");
}

TEST_F(ManifestFetch, ServerThatNeverAnswersRunsIntoTheTimeLimit) {
    const LauncherHooks product;
    EXPECT_EQ(product.limits.connectTimeoutMs, 15000);
    EXPECT_EQ(product.limits.manifestTimeoutMs, 60000);
    TestServer silent;
    silent.answerPrefix("/", Answer::silent());
    NetLimits shorter;
    shorter.connectTimeoutMs = 1000;
    shorter.manifestTimeoutMs = 400;
    Launcher& l = makeLauncher(silent.url(), shorter);
    const auto start = std::chrono::steady_clock::now();
    l.autoStart();
    ASSERT_EQ(settle(l), LauncherState::Error);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(messageOf(l), kNoConnection + "Timeout was reached");
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 5s);
}

// A close while connecting: the request to a server that accepts and never
// answers ends at the stop request, and the worker with it, long before the
// request's own time limit (5 s here); a loaded machine may take a moment.
TEST_F(ManifestFetch, StopEndsAnUnansweredRequestPromptly) {
    TestServer silent;
    silent.answerPrefix("/", Answer::silent());
    NetLimits limits;
    limits.manifestTimeoutMs = 5000;  // bounds the wait should the stop be ignored
    Launcher& l = makeLauncher(silent.url(), limits);
    l.autoStart();
    ASSERT_TRUE(waitFor([&] { return silent.requestCount(kManifestPath) == 1; }));
    ASSERT_EQ(stateOf(l), LauncherState::Connecting);
    const auto start = std::chrono::steady_clock::now();
    l.pause();
    launcher.reset();  // joins the worker
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
}

// Memory running out on the worker ends in the error state, not in a crash:
// in a child process whose address space is limited to 16 MiB more than it
// uses, a manifest of half a million values (about 50 MB of tree) cannot be read.
TEST_F(ManifestFetch, OutOfMemoryOnTheWorkerIsAnError) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's allocator neither fits a small address space nor throws std::bad_alloc";
#endif
    // A child of its own, not a fork of this threaded process: a forked child
    // inherits the other threads' malloc arenas with their address space
    // already reserved, and the worker would grow into it past the limit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string json = R"({"ok":true,"game":{"slug":"demo"},"files":[0)";
    for (size_t i = 1; i < 500000; ++i) json += ",0";
    answerManifest(200, json + "]}");
    const std::string url = server.url();
    auto child = [&] {
        ScopedEnv serverInChild("ONDREL_SERVER", url.c_str());
        Launcher l;
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t room =
            static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{16} << 20);
        const rlimit limit{room, room};
        ::setrlimit(RLIMIT_AS, &limit);
        l.autoStart();
        const bool error = settle(l) == LauncherState::Error && messageOf(l) == "Не хватает памяти";
        std::fprintf(stderr, "state %d: %s\n", static_cast<int>(stateOf(l)), messageOf(l).c_str());
        ::_exit(error ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ManifestFetch, StatusCountsEvenWhenTheBodyBreaksOff) {
    struct Case {
        std::string reply;
        std::string message;
    };
    const Case cases[] = {
        {"HTTP/1.1 429 Too Many Requests\r\nContent-Length: 100\r\n\r\n{\"ok\"", kRateLimited},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\noops",
         kNoConnection + "Transferred a partial file"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"ok\":true", kNoConnection + "Transferred a partial file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 24));
        TestServer raw;
        raw.answer(kManifestPath, Answer::raw(c.reply));
        Launcher& l = makeLauncher(raw.url());
        l.autoStart();
        ASSERT_EQ(settle(l), LauncherState::Error);
        EXPECT_EQ(messageOf(l), c.message);
        launcher.reset();
    }
}

TEST_F(ManifestFetch, EarlierManifestSurvivesLaterFailures) {
    answerManifest(200, manifestJson("demo", "Первая", kGame));
    Launcher& l = makeLauncher(server.url());
    for (const GameFile& file : kGame) writeFile(gameFolder("demo") / file.path, file.contents);
    l.autoStart();
    ASSERT_EQ(settle(l), LauncherState::Ready);

    const std::pair<int, std::string> failures[] = {{503, ""}, {200, "garbage"}, {429, ""}};
    for (const auto& [status, body] : failures) {
        SCOPED_TRACE(status);
        answerManifest(status, body);
        l.retry();
        ASSERT_EQ(settle(l), LauncherState::Error);
        const Shown kept = manifestOf(l);
        EXPECT_EQ(kept.slug, "demo");
        EXPECT_EQ(kept.name, "Первая");
        EXPECT_EQ(kept.files, kGame.size());
    }
    EXPECT_EQ(server.requestCount(kManifestPath), 4u);

    // A later success replaces it as a whole.
    answerManifest(200, manifestJson("sequel", "Вторая", {{"one.bin", "1"}}));
    l.retry();
    ASSERT_EQ(settle(l), LauncherState::NeedsDownload);
    EXPECT_EQ(manifestOf(l).slug, "sequel");
    EXPECT_EQ(manifestOf(l).files, 1u);
    EXPECT_EQ(server.requestCount(kManifestPath), 5u);
}

// "Повторить" after a failed run asks for the manifest anew (a release
// published meanwhile would explain the failure), then runs the download again.
TEST_F(ManifestFetch, RetryAfterFailedRunFetchesTheManifestAnewAndRunsAgain) {
    answerManifest(200, manifestJson("demo", "Demo", kGame));
    server.answerPrefix(kDownloadPrefix, Answer::withStatus(404).delayed(300ms));
    Launcher& l = makeLauncher(server.url());
    l.autoStart();
    ASSERT_EQ(settle(l), LauncherState::NeedsDownload);

    l.startDownload();  // every file answers 404: the run fails
    ASSERT_EQ(settle(l), LauncherState::Error);
    const size_t downloads = downloadRequests();
    const size_t manifests = server.requestCount(kManifestPath);

    l.retry();
    EXPECT_EQ(stateOf(l), LauncherState::Connecting);
    EXPECT_EQ(settle(l), LauncherState::Error);
    EXPECT_EQ(messageOf(l).rfind("Файл не найден на сервере: ", 0), 0u) << messageOf(l);
    EXPECT_GT(downloadRequests(), downloads);
    EXPECT_GT(server.requestCount(kManifestPath), manifests);
}

TEST_F(ManifestFetch, RetryWithoutManifestFetches) {
    answerManifest(200, manifestJson("demo", "Demo", kGame), 200ms);
    Launcher& l = makeLauncher(server.url());
    l.retry();
    EXPECT_EQ(stateOf(l), LauncherState::Connecting);
    EXPECT_EQ(settle(l), LauncherState::NeedsDownload);
    EXPECT_EQ(server.requestCount(kManifestPath), 1u);
    EXPECT_EQ(downloadRequests(), 0u);
}

}  // namespace

}  // namespace ondrel
