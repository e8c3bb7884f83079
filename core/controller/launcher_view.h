#pragma once
// One consistent copy of what the window shows, taken once per frame.
#include <cstdint>
#include <string>

#include "core/failure.h"

namespace ondrel {

enum class LauncherState : int32_t { Connecting, Verifying, Ready, NeedsDownload, Downloading, Error };

struct LauncherView {
    LauncherState state = LauncherState::Connecting;
    Failure failure;  // the error, or the notice under a ready game
    std::string currentFile;
    std::string gameFolder;
    std::string installDir;
    std::string serverUrl;
    std::string supportLink;
    std::string gameName;
    std::string gameSlug;
    std::string speedLimit;  // МБ/с as saved; empty for none
    int interfaceScale = 0;  // percent as saved; 0 follows the screen
    uint64_t fileCount = 0;
    uint64_t totalBytes = 0;
    uint64_t pendingFiles = 0;  // files verification found missing or different that fetch any bytes
    uint64_t pendingBytes = 0;  // the bytes they fetch
    uint64_t downloadedBytes = 0;
    uint64_t freeBytes = 0;
    double speed = 0.0;
    double verifyFraction = 0.0;
    bool installed = false;
    bool interrupted = false;
    bool checkPaused = false;  // Verifying, but the check was paused
    // Error: the release's statement expired, but it is the one this launcher
    // accepted before and its game is installed: it may still be started.
    bool playInstalled = false;
    bool closeOnLaunch = true;
    bool releasesChecked = false;  // trusted keys are set: only signed releases are taken

    bool operator==(const LauncherView&) const = default;
};

// The share of verification's bytes hashed so far, 0 to 1; 0 while nothing is to be hashed.
inline double verifyFraction(uint64_t hashed, uint64_t toHash) {
    if (toHash == 0) return 0.0;
    const double fraction = static_cast<double>(hashed) / static_cast<double>(toHash);
    return fraction < 1.0 ? fraction : 1.0;
}

}  // namespace ondrel
