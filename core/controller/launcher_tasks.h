#pragma once
// The controller's tasks as they run on its worker thread: the start-up
// (manifest fetch, release check, verification), a check, a download run;
// each works on copies of its inputs, reports through the progress sink and
// turns its result into state through the store. A stopped task publishes
// nothing half done.
//
// Thread-safety: the member functions run on the worker thread, one task at
// a time; the user-interface thread only calls beginDownload() (under the
// store's lock) and resetReleaseSwitches() while no task runs.
#include <string>

#include "core/controller/controller_state.h"
#include "core/launcher_hooks.h"
#include "core/progress_sink.h"
#include "core/release/manifest_fetch.h"
#include "core/transfer/rate_budget.h"
#include "core/update/download_run.h"
#include "core/update/verification.h"
#include "platform/stop_token.h"

namespace ondrel {

class LauncherTasks {
public:
    LauncherTasks(StateStore& store, ProgressSink& progress, const LauncherHooks& hooks, const RateLimit& speedLimit)
        : store_(store), progress_(progress), hooks_(hooks), speedLimit_(speedLimit) {}

    // The start-up: the manifest from `server`, its release checked, the game
    // folder verified; `thenDownload`: a download run follows verification
    // when files are missing.
    void fetchThenVerify(const std::string& server, bool thenDownload, StopToken stop);
    // `note`: the notice under the game card once it is done.
    void verify(const VerificationInput& input, bool thenDownload, StopToken stop, Failure note = {});
    void download(const DownloadRunInput& input, StopToken stop);
    // Under the store's lock: the download run's input from the state, which
    // then says Downloading; false (and nothing changed) when there is
    // nothing to fetch.
    bool beginDownload(ControllerState& s, DownloadRunInput& input) const;
    // A command starts a new count of the releases its run went on with.
    void resetReleaseSwitches() { releaseSwitches_ = 0; }

private:
    void checkThenVerify(const std::string& server, ManifestFetchResult fetched, bool thenDownload, StopToken stop);
    // After a failed run: whether a new release was published meanwhile, in
    // which case the start-up with it took over.
    bool goOnWithNewRelease(const DownloadRunInput& input, const Failure& failure, StopToken stop);

    StateStore& store_;
    ProgressSink& progress_;
    const LauncherHooks& hooks_;
    const RateLimit& speedLimit_;
    // New releases a command's run went on with so far.
    int releaseSwitches_ = 0;
};

// Where delta plans are kept between checks (one file: the launcher serves one game).
std::filesystem::path keptPlansFile();

}  // namespace ondrel
