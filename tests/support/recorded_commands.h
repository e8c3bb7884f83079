#pragma once
// LauncherCommands that record every call instead of running anything, for
// drawing the panels without a controller or a worker thread. A call reads
// as its name and argument: "startDownload", "recheck force",
// "applyInstallDir /home/u/Games", "setCloseOnLaunch 0", "setSpeedLimit 2,5", "setInterfaceScale 150",
// "openSupport".
// The speed limit is refused by the controller's own rule (readSpeedLimit).
// Threads: one test thread.
#include <string>
#include <vector>

#include "core/controller/launcher_commands.h"
#include "storage/settings.h"

namespace ondrel {

class RecordedCommands : public LauncherCommands {
public:
    void retry() override { calls.push_back("retry"); }
    void recheck(bool force) override { calls.push_back(force ? "recheck force" : "recheck"); }
    void startDownload() override { calls.push_back("startDownload"); }
    void pause() override { calls.push_back("pause"); }
    void launchGame() override { calls.push_back("launchGame"); }
    void applyInstallDir(const std::string& text) override { calls.push_back("applyInstallDir " + text); }
    void setCloseOnLaunch(bool close) override { calls.push_back(close ? "setCloseOnLaunch 1" : "setCloseOnLaunch 0"); }
    bool setSpeedLimit(const std::string& text) override {
        calls.push_back("setSpeedLimit " + text);
        return readSpeedLimit(text).has_value();
    }
    void setInterfaceScale(int percent) override { calls.push_back("setInterfaceScale " + std::to_string(percent)); }
    void openSupport() override { calls.push_back("openSupport"); }

    // Every call so far, oldest first.
    std::vector<std::string> calls;
};

}  // namespace ondrel
