#pragma once
// What the window asks of the controller: the commands behind its buttons
// and fields. The window reads the controller only through LauncherView
// copies and changes it only through these, so that it can be drawn and
// driven against any implementation (the controller, or a test's recorder).
//
// Threads: every command belongs to the user-interface thread; each is safe
// at any moment, whatever the controller is doing.
#include <string>

namespace ondrel {

class LauncherCommands {
public:
    virtual ~LauncherCommands() = default;

    // After an error: start-up, always with the manifest fetched anew (a
    // failed download may have met a new release); after a failed download
    // run, the download goes on once the folder is verified.
    virtual void retry() = 0;
    // Verifies the game folder again; `force` ignores the digest cache.
    virtual void recheck(bool force) = 0;
    // Install, update or continue: fetches the files verification listed.
    virtual void startDownload() = 0;
    // Stops the running task (a download keeps what it has). A check is
    // waited for and shown paused (LauncherView::checkPaused): recheck(false)
    // continues it, finding what it confirmed and planned in the digest cache
    // and the kept plans.
    virtual void pause() = 0;
    // Starts the game; a failure becomes the notice, the state stays.
    virtual void launchGame() = 0;
    // A new installation folder (blank text is ignored): saved, and the game
    // folder under it verified.
    virtual void applyInstallDir(const std::string& text) = 0;
    // Whether a started game closes the launcher; saved.
    virtual void setCloseOnLaunch(bool close) = 0;
    // The download speed limit as typed (readSpeedLimit): saved, and taken
    // at once by a running download. Text that is no limit is refused:
    // false, nothing changed.
    virtual bool setSpeedLimit(const std::string& text) = 0;
    // The interface scale in percent (storage/settings.h: one of
    // kInterfaceScales, or kAutoInterfaceScale to follow the screen; any
    // other value counts as that); saved.
    virtual void setInterfaceScale(int percent) = 0;
    // Opens the support link the view names in the desktop's browser.
    virtual void openSupport() = 0;

protected:
    LauncherCommands() = default;
    LauncherCommands(const LauncherCommands&) = default;
    LauncherCommands& operator=(const LauncherCommands&) = default;
};

}  // namespace ondrel
