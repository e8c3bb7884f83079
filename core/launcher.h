#pragma once
// The controller: the one owner of the launcher's state, its settings, the
// manifest, verification's answer and the worker thread.
//
// Threads. Every public member function except snapshot(), closeRequested()
// and speedLimit() belongs to the user-interface thread (a test's main thread
// stands in for it); those three are safe from any thread. The controller runs one task at a time (manifest fetch,
// verification, download run) on its worker thread; a task works on copies of
// its inputs and reports through the progress sink, and the worker alone
// turns its result into state. Everything shared lives behind one private
// lock, changed only through publish(); the user interface reads it through
// snapshot() copies and changes it only through the commands below, each safe
// at any moment, whatever task runs: a command that starts a task first stops
// and joins the one running. The change notice given at construction is
// called after every publication (on the worker, or on the user-interface
// thread for a command's own change) once the lock is released, and by the
// progress sink for a task's steps; it must be safe from any thread and may
// take a snapshot(), never call a command.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/download_run.h"
#include "core/failure.h"
#include "core/launcher_hooks.h"
#include "core/launcher_view.h"
#include "core/progress_sink.h"
#include "core/rate_budget.h"
#include "core/task_runner.h"
#include "core/verification.h"
#include "net/manifest.h"
#include "storage/settings.h"

namespace ondrel {

class Launcher {
public:
    // Settings from config.ini and the environment; the product's hooks.
    // `onChange` is told whenever something the window shows changed: at
    // once for a state, failure or setting, at most about ten times a second
    // for the steps of a task. Called from any thread (see above).
    explicit Launcher(ChangeNotice onChange = {});
    Launcher(Settings settings, LauncherHooks hooks, ChangeNotice onChange = {});
    ~Launcher();  // stops and joins the worker
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Start-up: fetch the manifest, then verify the game folder.
    void autoStart();
    // After an error: the failed download run again, or start-up.
    void retry();
    // Verifies the game folder again; `force` ignores the digest cache.
    void recheck(bool force);
    // Install, update or continue: fetches the files verification listed.
    void startDownload();
    // Stops the running task (a download keeps what it has). A check is
    // waited for and shown paused: recheck(false) continues it, finding
    // what it confirmed and planned in the digest cache and the kept plans.
    void pause();
    // Starts the game; a failure becomes the notice, the state stays.
    void launchGame();
    // A new installation folder (blank text is ignored): saved, and the game
    // folder under it verified, stopping whatever task runs.
    void applyInstallDir(const std::string& text);
    // Whether a started game closes the launcher; saved.
    void setCloseOnLaunch(bool close);
    // The download speed limit as typed (readSpeedLimit): saved, and taken
    // at once by a running download. Text that is no limit is refused:
    // false, nothing changed.
    bool setSpeedLimit(const std::string& text);

    LauncherView snapshot() const;
    // A game was started with close-on-launch set: the window should close.
    bool closeRequested() const { return closeRequested_.load(); }
    // The limit every download run reads while it runs.
    const RateLimit& speedLimit() const { return speedLimit_; }

private:
    struct Shared {
        LauncherState state = LauncherState::Connecting;
        Failure failure;
        GameManifest manifest;
        Settings settings;
        std::vector<uint64_t> downloadList;  // indices into manifest.files
        uint64_t bytesToDownload = 0;
        uint64_t filesToDownload = 0;  // of downloadList, those that fetch any bytes
        FileDeltas deltas;             // of files in downloadList
        uint64_t freeSpace = 0;
        bool hasInstallation = false;
        bool downloadInterrupted = false;
        bool downloadFailed = false;  // the last error came from a download run
        bool checkPaused = false;     // the check (state Verifying) was paused
    };

    // Every change of the shared state goes through here, under the lock;
    // then the change notice.
    void publish(const std::function<void(Shared&)>& change);
    bool holds(const std::function<bool(const Shared&)>& test) const;
    void setState(LauncherState state, Failure failure = {});
    void saveSettings();

    // Starts `task` on the worker; a std::bad_alloc it throws ends as an error.
    void runTask(std::function<void()> task);
    // Worker thread: run a task, publish its result.
    void fetchThenVerify(const std::string& server);
    void verify(const VerificationInput& input);
    void download(const DownloadRunInput& input);

    const LauncherHooks hooks_;
    const ChangeNotice onChange_;
    mutable std::mutex mutex_;
    Shared shared_;  // mutex_
    ProgressSink progress_;
    std::atomic<bool> closeRequested_{false};
    RateLimit speedLimit_;  // from shared_.settings.speedLimit; outlives the worker
    std::mutex saveMutex_;  // one settings file write at a time
    TaskRunner worker_;     // last: its task is stopped and joined first
};

}  // namespace ondrel
