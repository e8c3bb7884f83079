#pragma once
// A controller with its own HOME, a loopback server over a folder of real
// files, and a recorded back-off: every sleep step the controller asks for is
// noted with the number of requests the server had seen by then, and returns
// at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/launcher.h"
#include "storage/sha256.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

// Deterministic bytes that differ between seeds and positions.
inline std::string testBytes(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<char>(x >> 56);
    }
    return out;
}

inline std::string sha256Hex(const std::string& data) {
    Sha256 hash;
    hash.update(data.data(), data.size());
    return hash.finishHex();
}

inline bool fileExists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

inline std::filesystem::path partOf(const std::filesystem::path& path) {
    std::filesystem::path part = path;
    part += ".part";
    return part;
}

class DownloadFixture : public ::testing::Test {
protected:
    DownloadFixture() {
        launcher.settings.serverUrl = server.url();
        launcher.settings.installDir = home.path() / "Games";
        launcher.hooks.limits.connectTimeoutMs = 2000;
        launcher.hooks.limits.lowSpeedTimeS = 1;
        launcher.hooks.sleep = [this](std::chrono::milliseconds ms) {
            std::lock_guard<std::mutex> lock(waitsMutex);
            waits[server.requestCount()] += ms.count();
        };
    }

    // Puts `content` on the server at `rel` and returns its manifest entry.
    FileEntry serve(const std::string& rel, const std::string& content) {
        writeFile(served.path() / rel, content);
        return FileEntry{rel, content.size(), sha256Hex(content)};
    }

    TransferResult fetch(const FileEntry& entry, std::string& error) {
        return launcher.downloadFile(server.url(), game, entry, error);
    }

    // Total back-off after each request (by the server's request count).
    std::map<size_t, int64_t> recordedWaits() {
        std::lock_guard<std::mutex> lock(waitsMutex);
        return waits;
    }

    void useRealSleep() {
        launcher.hooks.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    }

    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path().c_str()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", (home.path() / "config").c_str()};
    ScopedEnv dataEnv{"XDG_DATA_HOME", (home.path() / "data").c_str()};
    ScopedEnv serverEnv{"ONDREL_SERVER", nullptr};
    TempDir served;
    LoopbackServer server{served.path()};
    std::filesystem::path game = home.path() / "Games" / "demo";
    std::mutex waitsMutex;
    std::map<size_t, int64_t> waits;
    Launcher launcher;  // last: its worker is joined before anything above goes away
};
