#pragma once
// The controller: settings, the manifest, verification results, download
// progress and one state with a message; it owns the single worker thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http.h"
#include "net/manifest.h"
#include "storage/settings.h"

enum class LauncherState : int32_t { Connecting, Verifying, Ready, NeedsDownload, Downloading, Error };

enum class TransferResult : int32_t { Done = 0, Stopped = 1, Failed = 2 };

// Seams for tests. The product keeps the defaults: real limits, real sleeps,
// the file system's free-space query.
struct LauncherHooks {
    NetLimits limits;
    // One step of a back-off wait (100 ms in the product).
    std::function<void(std::chrono::milliseconds)> sleep;
    // Space available to an unprivileged user at a path; nullopt when unknown.
    std::function<std::optional<uint64_t>(const std::filesystem::path&)> availableSpace;
};

class Launcher {
public:
    Launcher();
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Small operations every other one rests on.
    void setState(LauncherState s, const std::string& text);
    void setMessage(const std::string& text);
    // Tells the window that something it shows changed: at once, or at most
    // every 100 ms for the steps of a run (current file, bytes done).
    void notifyChange();
    void notifyProgress();
    void requestStop();
    void runTask(std::function<void()> task);

    // Start-up and manifest fetch.
    void autoStart();
    void retry();
    void fetchManifest(const std::string& server, const std::filesystem::path& installFolder);

    // Local verification.
    void recheck(bool force);
    void verifyFiles(const std::filesystem::path& folder, const GameManifest& manifest, bool force);

    // Download run and single-file transfer.
    void startDownload();
    TransferResult downloadFile(const std::string& serverUrl, const std::filesystem::path& gameFolder,
                                const FileEntry& entry, std::string& error);
    void sampleSpeed();

    // Game launch (user-interface thread, synchronous).
    bool launchGame(std::string& error);

    // Settings.
    void saveSettings();
    void applyInstallDir(const std::string& text);

    // Sleeps `ms` in 100 ms steps, looking at stopFlag before each step.
    // Returns false when the stop request ended the wait.
    bool waitUnlessStopped(std::chrono::milliseconds ms);
    std::optional<uint64_t> availableSpace(const std::filesystem::path& path) const;

    Settings settings;
    LauncherHooks hooks;
    // Set by the window before the first task and not changed afterwards;
    // called from any thread, so it must be thread-safe. Empty: no window.
    std::function<void()> onChange;

    std::mutex mutex;
    std::atomic<LauncherState> state{LauncherState::Connecting};
    std::string message;                  // mutex
    std::string currentFile;              // mutex
    GameManifest manifest;                // mutex
    std::vector<uint64_t> downloadList;   // mutex
    uint64_t bytesToDownload = 0;         // mutex
    uint64_t freeSpace = 0;               // mutex
    bool hasInstallation = false;         // mutex
    bool downloadInterrupted = false;     // mutex
    bool downloadFailed = false;          // worker writes before its final setState

    std::atomic<uint64_t> bytesDone{0};
    std::atomic<uint64_t> bytesHashed{0};
    std::atomic<uint64_t> bytesToHash{0};
    std::atomic<double> speed{0.0};
    int64_t lastSampleTime = 0;           // worker thread only
    uint64_t lastSampleBytes = 0;         // worker thread only
    CURLSH* connectionShare = nullptr;    // worker thread only: the download run's connections
    std::atomic<int64_t> lastProgressNotice{0};

    std::atomic<bool> stopFlag{false};
    std::atomic<bool> closeRequested{false};

private:
    void runDownload(std::string serverUrl, std::filesystem::path folder, GameManifest manifest,
                     std::vector<uint64_t> list);

    std::thread worker;  // user-interface thread only
};

// Monotonic clock in nanoseconds.
int64_t monotonicNanos();
