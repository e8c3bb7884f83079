#pragma once
// A test server serving signed releases to a controller that checks them:
// releases of a small game, what the server answers, and what the game
// folder and the server's log show afterwards. Shared by the statement's
// and the key list's tests.
// Thread-safety: a test's fixture, used from the test's thread.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "core/controller/launcher.h"
#include "net/http.h"
#include "net/release_statement.h"
#include "storage/accepted_releases.h"
#include "storage/install_layout.h"
#include "tests/support/block_index_of.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/manifest_json.h"
#include "tests/support/private_home.h"
#include "tests/support/signed_release.h"
#include "tests/support/test_server.h"
#include "tests/support/unchecked_hooks.h"
#include "tests/support/wait_for.h"

namespace ondrel {

namespace fs = std::filesystem;

inline constexpr int64_t kNow = 1765000000;
inline const std::string kNotSigned = "Выпуск не подписан доверенным ключом";
inline const std::string kExpired = "Срок подписи выпуска истёк";
// The whole refusal for a statement that expired on `expiry` on a computer
// whose clock says `clock` (days as the window shows them).
inline std::string expiredText(const std::string& expiry, const std::string& clock) {
    return kExpired + ". Подпись действовала до " + expiry + ", а на часах этого компьютера " + clock +
           ". Проверьте дату и время на компьютере: если они верны, выпуск устарел на сервере.";
}
inline const std::string kOlder = "Сервер предложил более старый выпуск";

inline std::string bytesOf(const std::string& tag, size_t size) {
    std::string bytes;
    while (bytes.size() < size) bytes += tag + " " + std::to_string(bytes.size()) + "\n";
    return bytes.substr(0, size);
}

// One release as a server serves it: files, manifest and statement.
struct Release {
    std::map<std::string, std::string> files;
    GameManifest manifest;
    std::string manifestJson;
    ReleaseStatement statement;
    std::string statementText;
};

inline Release makeRelease(uint64_t number, const SecretKey& key, const std::map<std::string, std::string>& files,
                           const std::string& slug = "signed-game") {
    Release r;
    r.files = files;
    r.manifest.slug = slug;
    r.manifest.name = "Подписанная игра";
    r.manifest.launch = "start.sh";
    for (const auto& [path, bytes] : files) {
        r.manifest.files.push_back(FileEntry{.path = path, .size = bytes.size(), .sha256 = sha256Hex(bytes)});
        r.manifest.totalSize += bytes.size();
    }
    r.manifestJson = manifestJson(r.manifest);
    r.statement = statementFor(slug, number, r.manifestJson, kNow);
    r.statementText = writeStatement(r.statement, key);
    return r;
}

inline std::map<std::string, std::string> gameOf(int version) {
    return {{"start.sh", "#!/bin/sh\necho " + std::to_string(version) + "\n"},
            {"data/a.bin", bytesOf("a" + std::to_string(version), 3000)}};
}

// Every regular file below `folder` with its bytes.
inline std::map<std::string, std::string> treeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) tree[fs::relative(it->path(), folder).string()] = readFile(it->path());
    return tree;
}

struct ReleaseCheck : ::testing::Test {
    PrivateHome home;
    ScopedEnv serverEnv{"ONDREL_SERVER", nullptr};
    TestServer server;
    SecretKey trusted;
    SecretKey previous;  // an older key the launcher still trusts
    std::atomic<int64_t> now{kNow};
    fs::path game = home / "Games" / "signed-game";
    std::unique_ptr<Launcher> launcher;  // destroyed before the server
    // The roots and threshold in place of the two keys above.
    std::optional<TrustedKeys> trust;

    ReleaseCheck() {
        trusted.generate();
        previous.generate();
    }

    // Serves `r` by path and by content.
    void serve(const Release& r) {
        answer(kManifestPath, r.manifestJson);
        answer(kReleasePath, r.statementText);
        answer(kObjectsPrefix + r.statement.manifestSha256, r.manifestJson);
        for (const auto& [path, bytes] : r.files) {
            answer(kDownloadPrefix + path, bytes);
            answer(kObjectsPrefix + sha256Hex(bytes), bytes);
        }
    }

    // The number accepted under the trusted key in `folder`.
    std::optional<uint64_t> acceptedOf(const fs::path& folder) const {
        return acceptedRelease(folder, keySource(publicKeyText(trusted.publicKey())), "signed-game");
    }

    void answer(const std::string& path, const std::string& body, int status = 200) {
        server.answer(path, Answer::text(body, status));
    }

    Launcher& controller(bool trusting = true) {
        if (launcher) return *launcher;
        Settings settings;
        settings.serverUrl = server.url();
        settings.installDir = home / "Games";
        LauncherHooks hooks = uncheckedHooks();
        hooks.waitTime = [](std::chrono::milliseconds) { return std::chrono::milliseconds(0); };
        hooks.wallClock = [this] { return now.load(); };
        if (trusting)
            hooks.trust =
                trust ? *trust : TrustedKeys{.keys = {previous.publicKey(), trusted.publicKey()}, .checked = true};
        launcher = std::make_unique<Launcher>(settings, hooks);
        return *launcher;
    }

    void install(const Release& r) {
        serve(r);
        controller().autoStart();
        ASSERT_EQ(settle(controller()), LauncherState::NeedsDownload) << messageOf(controller());
        controller().startDownload();
        ASSERT_EQ(settle(controller()), LauncherState::Ready) << messageOf(controller());
        for (const auto& [path, bytes] : r.files) ASSERT_TRUE(readFile(game / path) == bytes) << path;
    }

    // Starts a check that must be refused with `text`: the error state, no
    // game file asked for (the manifests whose digests are `manifests`
    // aside) and the game folder as it was.
    void expectRefusedBeforeAnyGameFile(const std::string& text, const std::vector<std::string>& manifests) {
        const auto before = treeOf(game);
        const size_t logFrom = server.requests().size();
        controller().autoStart();
        EXPECT_EQ(settle(controller()), LauncherState::Error);
        EXPECT_EQ(messageOf(controller()), text);
        EXPECT_EQ(gameFileRequests(logFrom, manifests), std::vector<std::string>{});
        EXPECT_EQ(treeOf(game), before);
    }

    // Requests for anything of a game but manifests, from log entry `from` on.
    std::vector<std::string> gameFileRequests(size_t from, const std::vector<std::string>& manifests) {
        std::vector<std::string> asked;
        const std::vector<ServedRequest> log = server.requests();
        for (size_t i = from; i < log.size(); ++i) {
            const std::string& path = log[i].path;
            bool manifest = path == kManifestPath || path == kReleasePath || path.starts_with(kKeyListPath);
            for (const std::string& m : manifests) manifest = manifest || path == kObjectsPrefix + m;
            if (!manifest) asked.push_back(path);
        }
        return asked;
    }
};

}  // namespace ondrel
