// Signed releases end to end: published with a key by the real publisher,
// served by nginx from deploy/nginx.conf, installed by the launcher core
// trusting that key; through a caching proxy that is never purged, and with
// a publication in the middle of a download.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "core/controller/launcher.h"
#include "net/curl_handles.h"
#include "net/http.h"
#include "storage/install_layout.h"
#include "tests/deploy/edge_cache.h"
#include "tests/deploy/nginx_instance.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unchecked_hooks.h"
#include "tools/publish/publisher.h"

namespace ondrel {

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;  // path in the game: bytes

std::string pseudoRandom(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// The body of a GET; empty when it failed.
std::string fetchBody(const std::string& url) {
    const CurlEasy easy(curl_easy_init());
    CappedBody body{{}, 64 << 20};
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, appendCapped);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy.get(), CURLOPT_FAILONERROR, 1L);
    return curl_easy_perform(easy.get()) == CURLE_OK ? body.bytes : std::string();
}

// Body bytes nginx sent for the game's files, from its access log (the
// combined format: the size follows the status).
uint64_t fileBytesSent(const fs::path& nginxState) {
    std::istringstream log(readFile(nginxState / "logs/access.log"));
    uint64_t sent = 0;
    for (std::string line; std::getline(log, line);) {
        const size_t request = line.find("\"GET /api/");
        const size_t end = line.find("\" ", request);
        if (request == std::string::npos || end == std::string::npos || line.find("/api/release") != std::string::npos)
            continue;
        std::istringstream rest(line.substr(end + 2));
        int status = 0;
        uint64_t bytes = 0;
        if (rest >> status >> bytes) sent += bytes;
    }
    return sent;
}

struct ReleaseRoundTrip : ::testing::Test {
    TempDir temp;
    fs::path game = temp / "game";
    fs::path published = temp / "published";
    ScopedEnv home{"HOME", (temp / "home").c_str()};
    ScopedEnv configHome{"XDG_CONFIG_HOME", nullptr};
    ScopedEnv dataHome{"XDG_DATA_HOME", nullptr};
    ScopedEnv serverEnv{"ONDREL_SERVER", nullptr};
    SecretKey key;

    ReleaseRoundTrip() {
        key.generate();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    }
    ~ReleaseRoundTrip() override { curl_global_cleanup(); }

    void write(const Files& files) {
        for (const auto& [path, bytes] : files) {
            writeFile(game / path, bytes);
            // A later time than the last publication read: the change is seen.
            fs::last_write_time(game / path, fs::file_time_type::clock::now() + std::chrono::seconds(5));
        }
    }

    void publish(bool sign) {
        PublishOptions options{
            .gameFolder = game, .outDir = published, .slug = "signed-game", .name = {}, .launch = "start.sh"};
        if (sign) options.signing = {.key = &key};
        const PublishResult r = publishGame(options);
        ASSERT_TRUE(r.ok) << (r.problems.empty() ? "" : r.problems.front());
    }

    // A controller against `url`, trusting the publisher's key when `trusting`.
    std::unique_ptr<Launcher> launcher(const std::string& url, bool trusting, const std::string& speedLimit = {}) {
        Settings settings;
        loadSettings(settings);
        settings.serverUrl = url;
        settings.speedLimit = speedLimit;
        LauncherHooks hooks = uncheckedHooks();
        if (trusting) hooks.trust = {.keys = {key.publicKey()}, .checked = true};
        return std::make_unique<Launcher>(settings, hooks);
    }

    fs::path installed() {
        Settings settings;
        loadSettings(settings);
        return gameDir(settings.installDir, "signed-game");
    }

    void expectInstalled(const Files& files) {
        for (const auto& [path, bytes] : files)
            EXPECT_TRUE(readFile(installed() / path) == bytes) << path << " differs";
    }

    // Start-up and the download it offers, to the ready game.
    void install(Launcher& l) {
        l.autoStart();
        ASSERT_EQ(settle(l), LauncherState::NeedsDownload) << messageOf(l);
        l.startDownload();
        ASSERT_EQ(settle(l), LauncherState::Ready) << messageOf(l);
    }
};

// A cache in front of the server keeps every GET answer as long as the
// origin says, and nobody purges it. A file's path address then holds the
// old bytes after a publication; its content address cannot, so an update
// through the cache comes out byte-exact.
TEST_F(ReleaseRoundTrip, UpdatesThroughACacheThatIsNeverPurged) {
    const Files v1{{"start.sh", "#!/bin/sh\necho one\n"},
                   {"data/world.bin", pseudoRandom(2 * 1024 * 1024 + 333, 1)},
                   {"data/level.txt", "level one, version one"}};
    write(v1);
    publish(true);
    NginxInstance origin(temp / "origin", published, "--plain");
    ASSERT_NE(origin.port(), 0) << origin.output();
    EdgeCache edge(temp / "edge", origin.port());
    ASSERT_NE(edge.port(), 0) << edge.output();
    install(*launcher(edge.url(), true));
    expectInstalled(v1);
    // An older launcher fetched a file by its path meanwhile: the edge keeps it.
    const std::string byPath = edge.url() + kDownloadPrefix + "data/level.txt";
    ASSERT_EQ(fetchBody(byPath), v1.at("data/level.txt"));

    // The same paths with new bytes: a block of the large file, the small file whole.
    Files v2 = v1;
    v2["data/level.txt"] = "level one, version two";
    v2["data/world.bin"][1500000] ^= 0x5a;
    write(v2);
    publish(true);
    ASSERT_EQ(fetchBody(byPath), v1.at("data/level.txt")) << "the edge was purged after all";
    const auto updater = launcher(edge.url(), true);
    updater->autoStart();
    ASSERT_EQ(settle(*updater), LauncherState::NeedsDownload) << messageOf(*updater);
    EXPECT_LT(updater->snapshot().pendingBytes, 200000u) << "the large file's update is not a delta";
    updater->startDownload();
    ASSERT_EQ(settle(*updater), LauncherState::Ready) << messageOf(*updater);
    expectInstalled(v2);
}

struct SwitchCase {
    const char* label;
    bool signedRelease;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.label;
}

class PublicationDuringDownload : public ReleaseRoundTrip, public ::testing::WithParamInterface<SwitchCase> {};

// 16 files fetched at 0.5 МБ/с, eight at a time; a new release with new
// bytes at every path is published once the first eight are under way and
// the others not yet asked for. A signed release finishes from its content
// addresses as it began, and the next start-up updates it; an unsigned one
// notices the new release and goes on with it. Neither ends in a damaged
// file, and no file's bytes are sent many times over.
TEST_P(PublicationDuringDownload, FinishesOrGoesOnNeverCorrupted) {
    const bool signedRelease = GetParam().signedRelease;
    Files v1{{"start.sh", "#!/bin/sh\n"}};
    for (int i = 0; i < 16; ++i) v1["data/g" + std::to_string(i) + ".bin"] = pseudoRandom(128 * 1024, 10 + i);
    Files v2 = v1;
    for (auto& [path, bytes] : v2) bytes = pseudoRandom(bytes.size(), 100 + static_cast<uint32_t>(bytes.size()));
    uint64_t gameBytes = 0;
    for (const auto& [path, bytes] : v1) gameBytes += bytes.size();
    write(v1);
    publish(signedRelease);
    NginxInstance origin(temp / "origin", published, "--plain");
    ASSERT_NE(origin.port(), 0) << origin.output();

    const auto l = launcher(origin.url(), signedRelease, "0.5");
    l->autoStart();
    ASSERT_EQ(settle(*l), LauncherState::NeedsDownload) << messageOf(*l);
    l->startDownload();
    ASSERT_TRUE(waitFor([&] { return l->snapshot().downloadedBytes >= gameBytes / 4; }));
    ASSERT_EQ(stateOf(*l), LauncherState::Downloading);
    write(v2);
    publish(signedRelease);
    ASSERT_EQ(settle(*l), LauncherState::Ready) << messageOf(*l);
    EXPECT_EQ(messageOf(*l), "");
    const uint64_t sent = fileBytesSent(temp / "origin");
    if (signedRelease) {
        expectInstalled(v1);
        EXPECT_LE(sent, gameBytes + gameBytes / 8) << "files sent again";
        install(*launcher(origin.url(), true));
    } else {
        // The first eight files' old bytes, the later ones' new bytes refused
        // once or twice, then the new release.
        EXPECT_LE(sent, 3 * gameBytes) << "files sent again and again";
    }
    expectInstalled(v2);
}

INSTANTIATE_TEST_SUITE_P(Releases, PublicationDuringDownload,
                         ::testing::Values(SwitchCase{"signed_by_content", true},
                                           SwitchCase{"unsigned_by_path", false}),
                         [](const ::testing::TestParamInfo<SwitchCase>& param) {
                             return std::string(param.param.label);
                         });

}  // namespace

}  // namespace ondrel
