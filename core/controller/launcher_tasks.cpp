// The controller's tasks on its worker; see launcher_tasks.h.
#include "core/controller/launcher_tasks.h"

#include <utility>

#include "core/release/release_check.h"
#include "storage/install_layout.h"
#include "storage/regular_file.h"

namespace ondrel {

namespace {

// New releases one command's download goes on with at most (each needs a
// publication of its own while it runs).
constexpr int kMaxReleaseSwitches = 3;

// Failures of a file that a publication during the run explains: its bytes
// changed under its address, or it is no longer there.
bool mayMeanNewRelease(const Failure& failure) {
    return failure.kind == FailureKind::Corrupted || failure.kind == FailureKind::NotOnServer;
}

}  // namespace

std::filesystem::path keptPlansFile() {
    return dataDir() / "delta_plans";
}

void LauncherTasks::fetchThenVerify(const std::string& server, bool thenDownload, StopToken stop) {
    // A launcher that checks signatures takes the manifest its statement
    // names, from the manifest's content address (the release check).
    if (hooks_.trust.checked) return checkThenVerify(server, {}, thenDownload, stop);
    ManifestFetchResult fetched = fetchManifest(server, hooks_.limits, stop);
    if (fetched.outcome.ending == Ending::Stopped) return;  // shutdown or a new command: nothing to publish
    if (fetched.outcome.ending == Ending::Failed) {
        // The previous manifest, if any, stays in place under the error.
        store_.setState(LauncherState::Error, std::move(fetched.outcome.failure));
        return;
    }
    checkThenVerify(server, std::move(fetched), thenDownload, stop);
}

void LauncherTasks::checkThenVerify(const std::string& server, ManifestFetchResult fetched, bool thenDownload,
                                    StopToken stop) {
    const std::filesystem::path installDir = store_.settings().installDir;
    const bool asked = !fetched.sha256.empty();
    const ReleaseCheckInput check{.serverUrl = server,
                                  .gameFolder = asked ? gameDir(installDir, fetched.manifest.slug) : std::filesystem::path{},
                                  .installDir = installDir};
    ReleaseCheckResult checked = checkRelease(check, fetched, stop, hooks_);
    if (checked.outcome.ending == Ending::Stopped) return;
    if (checked.outcome.ending == Ending::Failed) {
        // Nothing of a release that did not check out is used, but for the
        // installed game of one accepted before whose statement only aged.
        const bool playable = checked.acceptedBefore &&
                              factsOf(gameDir(installDir, fetched.manifest.slug) / fetched.manifest.launch).regular;
        store_.publish([&](ControllerState& s) {
            s.playable = playable ? std::move(fetched.manifest) : GameManifest{};
            s.playInstalled = playable;
            s.state = LauncherState::Error;
            s.failure = std::move(checked.outcome.failure);
        });
        return;
    }
    VerificationInput input;
    store_.publish([&](ControllerState& s) {
        s.manifest = fetched.manifest;
        s.manifestSha256 = fetched.sha256;
        s.addresses = checked.addresses;
        input = {.folder = gameDir(s.settings.installDir, fetched.manifest.slug),
                 .manifest = std::move(fetched.manifest),
                 .addresses = checked.addresses,
                 .keptPlans = keptPlansFile()};
    });
    store_.saveSettings();
    store_.setState(LauncherState::Verifying);
    verify(input, thenDownload, stop, checked.keptAccepted ? Failure{.kind = FailureKind::ReleaseKept} : Failure{});
}

void LauncherTasks::verify(const VerificationInput& input, bool thenDownload, StopToken stop, Failure note) {
    VerificationResult result = verifyInstallation(input, progress_, stop, hooks_);
    // Shutdown or a new command: nothing half done is published.
    if (result.ending == Ending::Stopped) return;
    progress_.setCurrentFile({});
    progress_.startDownload(0, result.failingBytes);
    DownloadRunInput next;
    bool downloading = false;
    store_.publish([&](ControllerState& s) {
        s.state = result.failing.empty() ? LauncherState::Ready : LauncherState::NeedsDownload;
        s.failure = std::move(note);
        s.downloadList = std::move(result.failing);
        s.bytesToDownload = result.failingBytes;
        s.filesToDownload = result.fetchingFiles;
        s.deltas = std::move(result.deltas);
        s.downloadInterrupted = false;
        s.hasInstallation = result.installed;
        s.freeSpace = result.freeSpace;
        // Straight on to the download: the window never sees a resting state between.
        downloading = thenDownload && beginDownload(s, next);
    });
    if (downloading) download(next, stop);
}

bool LauncherTasks::beginDownload(ControllerState& s, DownloadRunInput& input) const {
    if (s.manifest.slug.empty() || s.downloadList.empty()) return false;
    input = {.addresses = s.addresses,
             .folder = gameDir(s.settings.installDir, s.manifest.slug),
             .manifest = s.manifest,
             .list = s.downloadList,
             .speedLimit = &speedLimit_,
             .deltas = s.deltas};
    s.failure = {};
    s.state = LauncherState::Downloading;
    return true;
}

void LauncherTasks::download(const DownloadRunInput& input, StopToken stop) {
    Outcome result = runDownload(input, progress_, stop, hooks_);
    if (result.ending == Ending::Failed && goOnWithNewRelease(input, result.failure, stop)) return;
    if (result.ending != Ending::Failed) progress_.setCurrentFile({});
    store_.publish([&](ControllerState& s) {
        switch (result.ending) {
        case Ending::Stopped:
            s.downloadInterrupted = true;
            s.state = LauncherState::NeedsDownload;
            break;
        case Ending::Failed:
            s.downloadFailed = true;
            s.state = LauncherState::Error;
            break;
        case Ending::Done:
            s.downloadList.clear();
            s.deltas.clear();
            s.hasInstallation = true;
            s.downloadInterrupted = false;
            s.bytesToDownload = 0;
            s.filesToDownload = 0;
            s.state = LauncherState::Ready;
            break;
        }
        s.failure = std::move(result.failure);
    });
}

// A file whose bytes changed under its address or that is gone may mean a
// publication during the run: a new manifest then takes over, and the run
// goes on with it and with what it has (files in place stay, as verification
// finds them). The same manifest means a fault of this release to report.
bool LauncherTasks::goOnWithNewRelease(const DownloadRunInput& input, const Failure& failure, StopToken stop) {
    if (!mayMeanNewRelease(failure) || releaseSwitches_ >= kMaxReleaseSwitches) return false;
    ManifestFetchResult fetched = fetchManifest(input.addresses.serverUrl, hooks_.limits, stop);
    if (fetched.outcome.ending != Ending::Done || fetched.sha256 == store_.manifestSha256()) return false;
    ++releaseSwitches_;
    progress_.setCurrentFile({});
    store_.setState(LauncherState::Connecting);
    checkThenVerify(input.addresses.serverUrl, std::move(fetched), true, stop);
    return true;
}

}  // namespace ondrel
