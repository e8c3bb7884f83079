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

#include "core/controller/launcher_commands.h"
#include "core/controller/launcher_view.h"
#include "core/controller/task_runner.h"
#include "core/failure.h"
#include "core/launcher_hooks.h"
#include "core/progress_sink.h"
#include "core/release/manifest_fetch.h"
#include "core/transfer/rate_budget.h"
#include "core/update/download_run.h"
#include "core/update/verification.h"
#include "net/manifest.h"
#include "net/release_addresses.h"
#include "storage/settings.h"

namespace ondrel {

class Launcher : public LauncherCommands {
public:
    // Settings from config.ini and the environment; the product's hooks.
    // `onChange` is told whenever something the window shows changed: at
    // once for a state, failure or setting, at most about ten times a second
    // for the steps of a task. Called from any thread (see above).
    explicit Launcher(ChangeNotice onChange = {});
    Launcher(Settings settings, LauncherHooks hooks, ChangeNotice onChange = {});
    ~Launcher() override;  // stops and joins the worker
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Start-up: fetch the manifest, check its release, then verify the game folder.
    void autoStart();
    // The window's commands (core/controller/launcher_commands.h); a command that
    // starts a task first stops and joins the one running, and a new folder
    // stops whatever task runs.
    void retry() override;
    void recheck(bool force) override;
    void startDownload() override;
    void pause() override;
    void launchGame() override;
    void applyInstallDir(const std::string& text) override;
    void setCloseOnLaunch(bool close) override;
    bool setSpeedLimit(const std::string& text) override;
    void setInterfaceScale(int percent) override;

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
        std::string manifestSha256;  // of the manifest's bytes as they came
        ReleaseAddresses addresses;  // where the manifest's files come from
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
    // The start-up on the worker; `thenDownload`: a download run follows
    // verification when files are missing.
    void startUp(bool thenDownload);
    // Under the lock: the download run's input from the shared state, which
    // then says Downloading; false when there is nothing to fetch.
    bool beginDownload(Shared& s, DownloadRunInput& input);
    // Worker thread: run a task, publish its result.
    void fetchThenVerify(const std::string& server, bool thenDownload);
    void checkThenVerify(const std::string& server, ManifestFetchResult fetched, bool thenDownload);
    void verify(const VerificationInput& input, bool thenDownload = false);
    void download(const DownloadRunInput& input);
    // After a failed run: whether a new release was published meanwhile, in
    // which case the start-up with it took over.
    bool goOnWithNewRelease(const DownloadRunInput& input, const Failure& failure);

    const LauncherHooks hooks_;
    // New releases a command's run went on with so far; the worker's own
    // while a task runs, reset by commands before they start one.
    int releaseSwitches_ = 0;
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
