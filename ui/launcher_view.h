/*
 * Holds plain values with defaults, so a fresh LauncherView reads as Connecting with zero counts;
 * captureView() returns it by value, and its strings are copies that stay unchanged while the
 * launcher goes on.
 */
#pragma once
// One consistent copy of what the window shows, taken once per frame.
#include <cstdint>
#include <string>

#include "core/launcher.h"

struct LauncherView {
    LauncherState state = LauncherState::Connecting;
    std::string message;
    std::string currentFile;
    std::string gameFolder;
    std::string serverUrl;
    std::string supportLink;
    std::string gameName;
    std::string gameSlug;
    uint64_t fileCount = 0;
    uint64_t totalBytes = 0;
    uint64_t pendingFiles = 0;
    uint64_t pendingBytes = 0;
    uint64_t downloadedBytes = 0;
    uint64_t freeBytes = 0;
    double speed = 0.0;
    double verifyFraction = 0.0;
    bool installed = false;
    bool interrupted = false;
};

LauncherView captureView(Launcher& launcher);
