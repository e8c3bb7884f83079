// The controller's shared state; see controller_state.h.
#include "core/controller/controller_state.h"

#include <utility>

#include "storage/install_layout.h"

namespace ondrel {

StateStore::StateStore(Settings settings, ChangeNotice onChange) : onChange_(std::move(onChange)) {
    shared_.settings = std::move(settings);
}

// The notice runs on the calling thread, after the change is complete. `change` must not call the
// store again: the mutex is not recursive.
void StateStore::publish(const std::function<void(ControllerState&)>& change) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change(shared_);
        // Done after every change, so code that leaves Verifying need not clear the pause itself,
        // and a later check doesn't start out paused.
        if (shared_.state != LauncherState::Verifying) shared_.checkPaused = false;
    }
    // After the lock: the window may take its snapshot at once.
    if (onChange_) onChange_();
}

bool StateStore::holds(const std::function<bool(const ControllerState&)>& test) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return test(shared_);
}

void StateStore::read(const std::function<void(const ControllerState&)>& look) const {
    std::lock_guard<std::mutex> lock(mutex_);
    look(shared_);
}

// Failure and state change in one publication, so no reader sees the new state with the old
// failure. The default argument clears an earlier failure. playInstalled is dropped too; a caller
// that wants it set has to publish it in another way.
void StateStore::setState(LauncherState state, Failure failure) {
    publish([&](ControllerState& s) {
        s.failure = std::move(failure);
        s.state = state;
        s.playInstalled = false;
    });
}

// Returns a copy, since a reference would be read after the lock is gone.
Settings StateStore::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shared_.settings;
}

std::string StateStore::manifestSha256() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shared_.manifestSha256;
}

LauncherView StateStore::view(const ProgressSink& progress, bool releasesChecked) const {
    LauncherView v;
    // Held until the view is filled, so the fields taken from the shared state belong to the same
    // publication. The progress figures come from the sink, which this lock does not stop from
    // moving on.
    std::lock_guard<std::mutex> lock(mutex_);
    const ControllerState& s = shared_;
    v.state = s.state;
    v.failure = s.failure;
    v.currentFile = progress.currentFile();
    const std::string& slug = s.manifest.slug;
    v.installDir = s.settings.installDir.string();
    // While the manifest has no slug there is no game folder to name, so the install folder stands
    // in.
    v.gameFolder = slug.empty() ? v.installDir : gameDir(s.settings.installDir, slug).string();
    v.serverUrl = s.settings.serverUrl;
    v.supportLink = s.settings.supportLink;
    v.closeOnLaunch = s.settings.closeOnLaunch;
    v.speedLimit = s.settings.speedLimit;
    v.interfaceScale = s.settings.interfaceScale;
    v.gameName = s.manifest.name;
    v.gameSlug = slug;
    v.fileCount = s.manifest.files.size();
    v.totalBytes = s.manifest.totalSize;
    v.pendingFiles = s.filesToDownload;
    v.freeBytes = s.freeSpace;
    const ProgressSink::Counters c = progress.read();
    // A running download offers what it really fetches: more than the check
    // found when a delta falls back to the whole file.
    v.pendingBytes = s.state == LauncherState::Downloading ? c.bytesToFetch : s.bytesToDownload;
    v.downloadedBytes = c.bytesDone;
    v.speed = c.speed;
    v.verifyFraction = verifyFraction(c.bytesHashed, c.bytesToHash);
    v.installed = s.hasInstallation;
    v.interrupted = s.downloadInterrupted;
    v.checkPaused = s.checkPaused;
    // Passed on only in the Error state, whatever the stored flag says.
    v.playInstalled = s.state == LauncherState::Error && s.playInstalled;
    v.releasesChecked = releasesChecked;
    return v;
}

void StateStore::saveSettings() {
    // Taken before the settings are copied: a second caller waits, then copies the newest
    // settings, so an older copy can't overwrite a newer one. settings() holds the state lock just
    // for the copy, so the file write doesn't block readers.
    std::lock_guard<std::mutex> saving(saveMutex_);
    // The qualified name picks the free function; unqualified, it would find this member.
    ondrel::saveSettings(settings());
}

}  // namespace ondrel
