#include "core/controller/launcher.h"

#include <curl/curl.h>

#include <new>
#include <utility>

#include "core/controller/game_launch.h"
#include "core/release/manifest_fetch.h"
#include "core/release/release_check.h"
#include "storage/install_layout.h"

namespace ondrel {

namespace {

// New releases one command's download goes on with at most (each needs a
// publication of its own while it runs).
constexpr int kMaxReleaseSwitches = 3;

Settings loadedSettings() {
    Settings settings;
    loadSettings(settings);
    return settings;
}

// Where delta plans are kept between checks (one file: the launcher serves one game).
std::filesystem::path keptPlansFile() {
    return dataDir() / "delta_plans";
}

// Failures of a file that a publication during the run explains: its bytes
// changed under its address, or it is no longer there.
bool mayMeanNewRelease(const Failure& failure) {
    return failure.kind == FailureKind::Corrupted || failure.kind == FailureKind::NotOnServer;
}

}  // namespace

double verifyFraction(uint64_t hashed, uint64_t toHash) {
    if (toHash == 0) return 0.0;
    const double fraction = static_cast<double>(hashed) / static_cast<double>(toHash);
    return fraction < 1.0 ? fraction : 1.0;
}

Launcher::Launcher(ChangeNotice onChange)
    : Launcher(loadedSettings(), LauncherHooks{}, std::move(onChange)) {}

Launcher::Launcher(Settings settings, LauncherHooks hooks, ChangeNotice onChange)
    : hooks_(std::move(hooks)), onChange_(onChange), progress_(std::move(onChange)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    shared_.settings = std::move(settings);
    const SpeedLimit limit = readSpeedLimit(shared_.settings.speedLimit).value_or(SpeedLimit{});
    shared_.settings.speedLimit = limit.text;
    speedLimit_.set(limit.bytesPerSecond);
}

Launcher::~Launcher() {
    worker_.stopAndJoin();
    curl_global_cleanup();
}

// ---------------------------------------------------------------- the shared state

void Launcher::publish(const std::function<void(Shared&)>& change) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        change(shared_);
        if (shared_.state != LauncherState::Verifying) shared_.checkPaused = false;
    }
    // After the lock: the window may take its snapshot at once.
    if (onChange_) onChange_();
}

bool Launcher::holds(const std::function<bool(const Shared&)>& test) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return test(shared_);
}

void Launcher::setState(LauncherState state, Failure failure) {
    publish([&](Shared& s) {
        s.failure = std::move(failure);
        s.state = state;
    });
}

LauncherView Launcher::snapshot() const {
    LauncherView v;
    std::lock_guard<std::mutex> lock(mutex_);
    const Shared& s = shared_;
    v.state = s.state;
    v.failure = s.failure;
    v.currentFile = progress_.currentFile();
    const std::string& slug = s.manifest.slug;
    v.installDir = s.settings.installDir.string();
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
    const ProgressSink::Counters c = progress_.read();
    // A running download offers what it really fetches: more than the check
    // found when a delta falls back to the whole file.
    v.pendingBytes = s.state == LauncherState::Downloading ? c.bytesToFetch : s.bytesToDownload;
    v.downloadedBytes = c.bytesDone;
    v.speed = c.speed;
    v.verifyFraction = verifyFraction(c.bytesHashed, c.bytesToHash);
    v.installed = s.hasInstallation;
    v.interrupted = s.downloadInterrupted;
    v.checkPaused = s.checkPaused;
    v.releasesChecked = hooks_.trust.checked;
    return v;
}

void Launcher::saveSettings() {
    std::lock_guard<std::mutex> saving(saveMutex_);
    Settings copy;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        copy = shared_.settings;
    }
    ondrel::saveSettings(copy);
}

// ---------------------------------------------------------------- commands

void Launcher::autoStart() {
    startUp(false);
}

void Launcher::retry() {
    startUp(holds([](const Shared& s) { return s.downloadFailed && !s.manifest.slug.empty(); }));
}

void Launcher::startUp(bool thenDownload) {
    worker_.stopAndJoin();
    std::string server;
    publish([&](Shared& s) {
        server = s.settings.serverUrl;
        s.downloadFailed = false;
        s.failure = {};
        s.state = LauncherState::Connecting;
    });
    releaseSwitches_ = 0;
    runTask([this, server = std::move(server), thenDownload] { fetchThenVerify(server, thenDownload); });
}

void Launcher::recheck(bool force) {
    if (!holds([](const Shared& s) { return !s.manifest.slug.empty(); })) return;  // no manifest received yet
    worker_.stopAndJoin();
    VerificationInput input;
    publish([&](Shared& s) {
        input = {.folder = gameDir(s.settings.installDir, s.manifest.slug),
                 .manifest = s.manifest,
                 .force = force,
                 .addresses = s.addresses,
                 .keptPlans = keptPlansFile()};
        s.failure = {};
        s.state = LauncherState::Verifying;
        s.checkPaused = false;
    });
    runTask([this, input = std::move(input)] { verify(input); });
}

void Launcher::startDownload() {
    if (!holds([](const Shared& s) { return !s.manifest.slug.empty() && !s.downloadList.empty(); })) return;
    worker_.stopAndJoin();
    DownloadRunInput input;
    publish([&](Shared& s) { beginDownload(s, input); });
    if (input.list.empty()) return;  // the task that ended took the list away
    releaseSwitches_ = 0;
    runTask([this, input = std::move(input)] { download(input); });
}

bool Launcher::beginDownload(Shared& s, DownloadRunInput& input) {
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

void Launcher::pause() {
    if (!holds([](const Shared& s) { return s.state == LauncherState::Verifying; })) {
        worker_.stop();
        return;
    }
    // A stopped check publishes nothing itself: once it has ended, the
    // window shows it paused, unless it finished first.
    worker_.stopAndJoin();
    publish([](Shared& s) { s.checkPaused = s.state == LauncherState::Verifying; });
}

void Launcher::launchGame() {
    std::filesystem::path folder;
    std::string launch;
    bool closeAfter = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        folder = gameDir(shared_.settings.installDir, shared_.manifest.slug);
        launch = shared_.manifest.launch;
        closeAfter = shared_.settings.closeOnLaunch;
    }
    Failure failure = startGame(folder, launch);
    if (failure) {
        // The state stays; the failure shows as the notice from the next frame on.
        publish([&](Shared& s) { s.failure = std::move(failure); });
    } else if (closeAfter) {
        closeRequested_.store(true);
    }
}

void Launcher::applyInstallDir(const std::string& text) {
    const std::string trimmed = trimBlanks(text);
    if (trimmed.empty()) return;
    bool check = false;
    publish([&](Shared& s) {
        s.settings.installDir = std::filesystem::path(trimmed);
        check = !s.manifest.slug.empty() && s.state != LauncherState::Connecting;
    });
    saveSettings();
    // A running start-up verifies the folder it finds set when its manifest
    // arrives; otherwise whatever runs gives way to the new folder's check.
    if (check) recheck(false);
}

void Launcher::setCloseOnLaunch(bool close) {
    publish([&](Shared& s) { s.settings.closeOnLaunch = close; });
    saveSettings();
}

bool Launcher::setSpeedLimit(const std::string& text) {
    const std::optional<SpeedLimit> limit = readSpeedLimit(text);
    if (!limit) return false;
    publish([&](Shared& s) {
        s.settings.speedLimit = limit->text;
        speedLimit_.set(limit->bytesPerSecond);
    });
    saveSettings();
    return true;
}

void Launcher::setInterfaceScale(int percent) {
    publish([&](Shared& s) { s.settings.interfaceScale = validInterfaceScale(percent); });
    saveSettings();
}

// ---------------------------------------------------------------- task results

void Launcher::runTask(std::function<void()> task) {
    worker_.run([this, task = std::move(task)] {
        // Memory running out on the worker is a failure to show, not a crash.
        try {
            task();
        } catch (const std::bad_alloc&) {
            setState(LauncherState::Error, Failure{.kind = FailureKind::OutOfMemory});
        }
    });
}

void Launcher::fetchThenVerify(const std::string& server, bool thenDownload) {
    ManifestFetchResult fetched = fetchManifest(server, hooks_.limits, worker_.token());
    if (fetched.outcome.ending == Ending::Stopped) return;  // shutdown or a new command: nothing to publish
    if (fetched.outcome.ending == Ending::Failed) {
        // The previous manifest, if any, stays in place under the error.
        setState(LauncherState::Error, std::move(fetched.outcome.failure));
        return;
    }
    checkThenVerify(server, std::move(fetched), thenDownload);
}

void Launcher::checkThenVerify(const std::string& server, ManifestFetchResult fetched, bool thenDownload) {
    std::filesystem::path installDir;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        installDir = shared_.settings.installDir;
    }
    const ReleaseCheckInput check{.serverUrl = server, .gameFolder = gameDir(installDir, fetched.manifest.slug)};
    ReleaseCheckResult checked = checkRelease(check, fetched, worker_.token(), hooks_);
    if (checked.outcome.ending == Ending::Stopped) return;
    if (checked.outcome.ending == Ending::Failed) {
        // Nothing of a release that did not check out is used.
        setState(LauncherState::Error, std::move(checked.outcome.failure));
        return;
    }
    VerificationInput input;
    publish([&](Shared& s) {
        s.manifest = fetched.manifest;
        s.manifestSha256 = fetched.sha256;
        s.addresses = checked.addresses;
        input = {.folder = gameDir(s.settings.installDir, fetched.manifest.slug),
                 .manifest = std::move(fetched.manifest),
                 .addresses = checked.addresses,
                 .keptPlans = keptPlansFile()};
    });
    saveSettings();
    setState(LauncherState::Verifying);
    verify(input, thenDownload);
}

void Launcher::verify(const VerificationInput& input, bool thenDownload) {
    VerificationResult result = verifyInstallation(input, progress_, worker_.token(), hooks_);
    // Shutdown or a new command: nothing half done is published.
    if (result.ending == Ending::Stopped) return;
    progress_.setCurrentFile({});
    progress_.startDownload(0, result.failingBytes);
    DownloadRunInput next;
    publish([&](Shared& s) {
        s.state = result.failing.empty() ? LauncherState::Ready : LauncherState::NeedsDownload;
        s.failure = {};
        s.downloadList = std::move(result.failing);
        s.bytesToDownload = result.failingBytes;
        s.filesToDownload = result.fetchingFiles;
        s.deltas = std::move(result.deltas);
        s.downloadInterrupted = false;
        s.hasInstallation = result.installed;
        s.freeSpace = result.freeSpace;
        // Straight on to the download: the window never sees a resting state between.
        if (thenDownload) beginDownload(s, next);
    });
    if (!next.list.empty()) download(next);
}

void Launcher::download(const DownloadRunInput& input) {
    Outcome result = runDownload(input, progress_, worker_.token(), hooks_);
    if (result.ending == Ending::Failed && goOnWithNewRelease(input, result.failure)) return;
    if (result.ending != Ending::Failed) progress_.setCurrentFile({});
    publish([&](Shared& s) {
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
bool Launcher::goOnWithNewRelease(const DownloadRunInput& input, const Failure& failure) {
    if (!mayMeanNewRelease(failure) || releaseSwitches_ >= kMaxReleaseSwitches) return false;
    ManifestFetchResult fetched = fetchManifest(input.addresses.serverUrl, hooks_.limits, worker_.token());
    std::string runDigest;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runDigest = shared_.manifestSha256;
    }
    if (fetched.outcome.ending != Ending::Done || fetched.sha256 == runDigest) return false;
    ++releaseSwitches_;
    progress_.setCurrentFile({});
    setState(LauncherState::Connecting);
    checkThenVerify(input.addresses.serverUrl, std::move(fetched), true);
    return true;
}

}  // namespace ondrel
