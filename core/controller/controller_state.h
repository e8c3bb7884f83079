#pragma once
// What the controller shares between the user-interface thread and its
// worker: the state the window shows, the settings, the manifest and
// verification's answer, behind one lock, changed only through publish().
// The change notice is called after every publication once the lock is
// released.
//
// Thread-safety: every member function is safe from any thread; a change
// passed to publish() or a test passed to holds() runs under the lock and
// must not call back into the store.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/controller/launcher_view.h"
#include "core/failure.h"
#include "core/progress_sink.h"
#include "core/transfer/transfer_plan.h"
#include "net/manifest.h"
#include "net/release_addresses.h"
#include "storage/settings.h"

namespace ondrel {

struct ControllerState {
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
    bool playInstalled = false;   // with the last release failure: see LauncherView
    // With playInstalled: the accepted release's manifest, for its launch
    // alone (nothing else of a release that failed its check is used).
    GameManifest playable;
};

class StateStore {
public:
    StateStore(Settings settings, ChangeNotice onChange);
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // Every change of the shared state goes through here, under the lock;
    // then the change notice.
    void publish(const std::function<void(ControllerState&)>& change);
    bool holds(const std::function<bool(const ControllerState&)>& test) const;
    // Lets `look` copy what it needs, under the lock.
    void read(const std::function<void(const ControllerState&)>& look) const;
    void setState(LauncherState state, Failure failure = {});
    // A copy of the settings, or of the manifest's digest, as they are now.
    Settings settings() const;
    std::string manifestSha256() const;
    // What the window shows: the state with the progress of the running task.
    LauncherView view(const ProgressSink& progress, bool releasesChecked) const;
    // Writes the settings as they are now to config.ini, one write at a time.
    void saveSettings();

private:
    mutable std::mutex mutex_;
    ControllerState shared_;  // mutex_
    const ChangeNotice onChange_;
    std::mutex saveMutex_;  // one settings file write at a time
};

}  // namespace ondrel
