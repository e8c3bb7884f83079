#pragma once
// A private HOME, a test server over a folder of real files, the inputs of
// a transfer (progress sink, stop flag, hooks) and a recorded back-off: every
// wait a transfer asks for is noted with the number of requests the server had
// seen by then, and ends at once. Nothing above the transfer engine: its
// tests link without the planners and the controller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/launcher_hooks.h"
#include "core/progress_sink.h"
#include "core/transfer/transfer_set.h"
#include "storage/sha256.h"
#include "tests/core/transfer/one_transfer.h"
#include "tests/support/manifest_json.h"
#include "tests/support/private_home.h"
#include "tests/support/random_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/unchecked_hooks.h"
#include "ui/texts.h"

namespace ondrel {

inline bool fileExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

inline std::filesystem::path partOf(const std::filesystem::path& path) {
    std::filesystem::path part = path;
    part += ".part";
    return part;
}

class TransferFixture : public ::testing::Test {
protected:
    TransferFixture() {
        server.answerPrefix(kDownloadPrefix, Answer::folder(served.path()));
        hooks.limits.connectTimeoutMs = 2000;
        hooks.limits.lowSpeedTimeS = 1;
        hooks.waitTime = [this](std::chrono::milliseconds ms) {
            if (realSleep) return ms;
            std::lock_guard<std::mutex> lock(waitsMutex);
            waits[server.requestCount()] += ms.count();
            return std::chrono::milliseconds(0);
        };
        hooks.availableSpace = [this](const std::filesystem::path& path) { return spaceAt(path); };
    }

    // Puts `content` on the server at `rel` and returns its manifest entry.
    FileEntry serve(const std::string& rel, const std::string& content) {
        writeFile(served.path() / rel, content);
        return FileEntry{rel, content.size(), sha256Hex(content)};
    }

    // The game "demo" with these files (path, content), all on the server.
    GameManifest makeGame(const std::vector<std::pair<std::string, std::string>>& files) {
        GameManifest m;
        m.slug = "demo";
        m.name = "Demo";
        for (const auto& [rel, content] : files) {
            m.files.push_back(serve(rel, content));
            m.totalSize += content.size();
        }
        return m;
    }

    // One transfer from `url` (the fixture's server by default); `error` gets
    // the text the window would show.
    Ending fetch(const FileEntry& entry, std::string& error, const std::string& url = {}) {
        TransferContext context{progress, StopToken(stopFlag), hooks, nullptr};
        const Outcome outcome = transferOne({.serverUrl = url.empty() ? server.url() : url}, game, entry, context);
        error = describeFailure(outcome.failure);
        return outcome.ending;
    }

    // Total back-off after each request (by the server's request count).
    std::map<size_t, int64_t> recordedWaits() {
        std::lock_guard<std::mutex> lock(waitsMutex);
        return waits;
    }

    void useRealSleep() { realSleep = true; }

    PrivateHome home;
    ScopedEnv serverEnv{"ONDREL_SERVER", nullptr};
    TempDir served;
    TestServer server;
    std::filesystem::path game = home.path() / "Games" / "demo";
    std::mutex waitsMutex;
    std::map<size_t, int64_t> waits;
    std::atomic<bool> realSleep{false};
    // The free-space answer; the file system's unless a test sets it.
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> spaceAt = freeSpaceAt;
    LauncherHooks hooks = uncheckedHooks();
    ProgressSink progress;
    std::atomic<bool> stopFlag{false};
};

}  // namespace ondrel
