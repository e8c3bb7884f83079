/*
 * Turns the window's commands into changes of the shared store and into tasks for one worker
 * thread. A command that starts a task keeps one order: stop and join the running task, copy the
 * inputs out of the state while publishing the new one, then hand the copies to the worker. The
 * join comes first because the old task may still publish its result, which would otherwise
 * overwrite the new state. The plain setting commands publish and save, and leave the worker
 * alone.
 */
#include "core/controller/launcher.h"

#include <curl/curl.h>

#include <new>
#include <optional>
#include <utility>

#include "core/controller/game_launch.h"
#include "platform/process.h"
#include "storage/install_layout.h"

namespace ondrel {

namespace {

Settings loadedSettings() {
    Settings settings;
    loadSettings(settings);
    return settings;
}

// The limit `settings` name, as the field shows it; an unreadable one is none.
SpeedLimit readLimit(const Settings& settings) {
    return readSpeedLimit(settings.speedLimit).value_or(SpeedLimit{});
}

// Replaces the saved text by the parsed limit's own text, so that the field and the rate in force
// agree; an unreadable text becomes that of a default SpeedLimit.
Settings withReadLimit(Settings settings) {
    settings.speedLimit = readLimit(settings).text;
    return settings;
}

}  // namespace

Launcher::Launcher(ChangeNotice onChange) : Launcher(loadedSettings(), LauncherHooks{}, std::move(onChange)) {}

// The store is given `onChange` before it is moved into the progress sink; this holds because
// store_ is declared ahead of progress_.
Launcher::Launcher(Settings settings, LauncherHooks hooks, ChangeNotice onChange)
    : hooks_(std::move(hooks)), store_(withReadLimit(std::move(settings)), onChange), progress_(std::move(onChange)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    speedLimit_.set(readLimit(store_.settings()).bytesPerSecond);
}

Launcher::~Launcher() {
    // Not left to worker_'s own destructor: that runs after this body, when a task could still be
    // using curl past its cleanup.
    worker_.stopAndJoin();
    curl_global_cleanup();
}

LauncherView Launcher::snapshot() const {
    return store_.view(progress_, hooks_.trust.checked);
}

// ---------------------------------------------------------------- commands

void Launcher::autoStart() {
    startUp(false);
}

void Launcher::retry() {
    // The flag is read here because startUp() clears it; true makes a download follow the
    // verification.
    startUp(store_.holds([](const ControllerState& s) { return s.downloadFailed && !s.manifest.slug.empty(); }));
}

void Launcher::startUp(bool thenDownload) {
    worker_.stopAndJoin();
    std::string server;
    store_.publish([&](ControllerState& s) {
        server = s.settings.serverUrl;
        s.downloadFailed = false;
        s.failure = {};
        s.state = LauncherState::Connecting;
    });
    // The counter has no lock and running tasks change it, so this must come after the join.
    tasks_.resetReleaseSwitches();
    runTask([this, server = std::move(server), thenDownload] {
        tasks_.fetchThenVerify(server, thenDownload, worker_.token());
    });
}

void Launcher::recheck(bool force) {
    // Tested before the join, so that a start-up still fetching its first manifest is not stopped
    // for nothing.
    if (!store_.holds([](const ControllerState& s) { return !s.manifest.slug.empty(); })) return;  // no manifest yet
    worker_.stopAndJoin();
    VerificationInput input;
    store_.publish([&](ControllerState& s) {
        input = {.folder = gameDir(s.settings.installDir, s.manifest.slug),
                 .manifest = s.manifest,
                 .force = force,
                 .addresses = s.addresses,
                 .keptPlans = keptPlansFile()};
        s.failure = {};
        s.state = LauncherState::Verifying;
        s.checkPaused = false;
    });
    runTask([this, input = std::move(input)] { tasks_.verify(input, false, worker_.token()); });
}

void Launcher::startDownload() {
    // Looked at twice: here, so that a call with nothing to fetch leaves the running task alone,
    // and again in beginDownload(), because a download that completes during the join clears the
    // list.
    if (!store_.holds([](const ControllerState& s) { return !s.manifest.slug.empty() && !s.downloadList.empty(); }))
        return;
    worker_.stopAndJoin();
    DownloadRunInput input;
    bool started = false;
    store_.publish([&](ControllerState& s) { started = tasks_.beginDownload(s, input); });
    if (!started) return;  // the task that ended took the list away
    tasks_.resetReleaseSwitches();
    runTask([this, input = std::move(input)] { tasks_.download(input, worker_.token()); });
}

void Launcher::pause() {
    // Outside a check only the flag is set and the window does not wait: a stopped download
    // publishes NeedsDownload itself.
    if (!store_.holds([](const ControllerState& s) { return s.state == LauncherState::Verifying; })) {
        worker_.stop();
        return;
    }
    // A stopped check publishes nothing itself: once it has ended, the
    // window shows it paused, unless it finished first.
    worker_.stopAndJoin();
    store_.publish([](ControllerState& s) { s.checkPaused = s.state == LauncherState::Verifying; });
}

void Launcher::launchGame() {
    std::filesystem::path folder;
    std::string launch;
    bool closeAfter = false;
    // One read makes the choice and the copies, so folder and program belong to the same game.
    store_.read([&](const ControllerState& s) {
        const bool installedOnly = s.state == LauncherState::Error && s.playInstalled;
        const GameManifest& game = installedOnly ? s.playable : s.manifest;
        folder = gameDir(s.settings.installDir, game.slug);
        launch = game.launch;
        closeAfter = s.settings.closeOnLaunch;
    });
    Failure failure = startGame(folder, launch);
    if (failure) {
        // The state stays; the failure shows as the notice from the next frame on.
        store_.publish([&](ControllerState& s) { s.failure = std::move(failure); });
    } else if (closeAfter) {
        closeRequested_.store(true);
    }
}

void Launcher::applyInstallDir(const std::string& text) {
    const std::string trimmed(trimBlanks(text));
    if (trimmed.empty()) return;
    bool check = false;
    store_.publish([&](ControllerState& s) {
        s.settings.installDir = std::filesystem::path(trimmed);
        check = !s.manifest.slug.empty() && s.state != LauncherState::Connecting;
    });
    store_.saveSettings();
    // A running start-up verifies the folder it finds set when its manifest
    // arrives; otherwise whatever runs gives way to the new folder's check.
    if (check) recheck(false);
}

void Launcher::setCloseOnLaunch(bool close) {
    store_.publish([&](ControllerState& s) { s.settings.closeOnLaunch = close; });
    store_.saveSettings();
}

bool Launcher::setSpeedLimit(const std::string& text) {
    const std::optional<SpeedLimit> limit = readSpeedLimit(text);
    if (!limit) return false;
    store_.publish([&](ControllerState& s) {
        s.settings.speedLimit = limit->text;
        // A running download reads this same RateLimit, so the new rate reaches it without a
        // restart.
        speedLimit_.set(limit->bytesPerSecond);
    });
    store_.saveSettings();
    return true;
}

void Launcher::setInterfaceScale(int percent) {
    store_.publish([&](ControllerState& s) { s.settings.interfaceScale = validInterfaceScale(percent); });
    store_.saveSettings();
}

void Launcher::openSupport() {
    openLink(store_.settings().supportLink);
}

void Launcher::runTask(std::function<void()> task) {
    // The catch sits inside the worker's function, since an exception thrown there cannot reach
    // the caller of runTask().
    worker_.run([this, task = std::move(task)] {
        // Memory running out on the worker is a failure to show, not a crash.
        try {
            task();
        } catch (const std::bad_alloc&) {
            store_.setState(LauncherState::Error, Failure{.kind = FailureKind::OutOfMemory});
        }
    });
}

}  // namespace ondrel
