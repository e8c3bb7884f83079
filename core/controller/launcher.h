#pragma once
// The controller: the one owner of the launcher's state, its settings, the
// manifest, verification's answer and the worker thread.
//
// Threads. Every public member function except snapshot(), closeRequested()
// and speedLimit() belongs to the user-interface thread (a test's main thread
// stands in for it); those three are safe from any thread. The controller
// runs one task at a time (manifest fetch, verification, download run) on
// its worker thread (core/controller/launcher_tasks.h); a task works on
// copies of its inputs and reports through the progress sink, and the worker
// alone turns its result into state. Everything shared lives in one store
// (core/controller/controller_state.h), changed only through its publish();
// the user interface reads it through snapshot() copies and changes it only
// through the commands below, each safe at any moment, whatever task runs: a
// command that starts a task first stops and joins the one running. The
// change notice given at construction is called after every publication (on
// the worker, or on the user-interface thread for a command's own change)
// once the lock is released, and by the progress sink for a task's steps; it
// must be safe from any thread and may take a snapshot(), never call a
// command.
#include <atomic>
#include <functional>
#include <string>

#include "core/controller/controller_state.h"
#include "core/controller/launcher_commands.h"
#include "core/controller/launcher_tasks.h"
#include "core/controller/launcher_view.h"
#include "core/controller/task_runner.h"
#include "core/launcher_hooks.h"
#include "core/progress_sink.h"
#include "core/transfer/rate_budget.h"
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
    // The window's commands (core/controller/launcher_commands.h); a command
    // that starts a task first stops and joins the one running, and a new
    // folder stops whatever task runs.
    void retry() override;
    void recheck(bool force) override;
    void startDownload() override;
    void pause() override;
    void launchGame() override;
    void applyInstallDir(const std::string& text) override;
    void setCloseOnLaunch(bool close) override;
    bool setSpeedLimit(const std::string& text) override;
    void setInterfaceScale(int percent) override;
    void openSupport() override;

    LauncherView snapshot() const;
    // A game was started with close-on-launch set: the window should close.
    bool closeRequested() const { return closeRequested_.load(); }
    // The limit every download run reads while it runs.
    const RateLimit& speedLimit() const { return speedLimit_; }

private:
    // The start-up on the worker; `thenDownload`: a download run follows
    // verification when files are missing.
    void startUp(bool thenDownload);
    // Starts `task` on the worker; a std::bad_alloc it throws ends as an error.
    void runTask(std::function<void()> task);

    const LauncherHooks hooks_;
    StateStore store_;
    ProgressSink progress_;
    std::atomic<bool> closeRequested_{false};
    RateLimit speedLimit_;  // from the settings' speed limit; outlives the worker
    LauncherTasks tasks_{store_, progress_, hooks_, speedLimit_};
    TaskRunner worker_;  // last: its task is stopped and joined first
};

}  // namespace ondrel
