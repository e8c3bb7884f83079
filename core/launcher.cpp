/*
 * Runs one task at a time on a worker thread and calls onChange when the state or message changes
 * or a progress step is due. Stopping is cooperative: requestStop and the destructor raise a flag,
 * which waitUnlessStopped checks between the slices of a wait. A new installation folder is saved
 * first, then checked.
 */
#include "core/launcher.h"

#include <curl/curl.h>

#include <system_error>

int64_t monotonicNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Launcher::Launcher() {
    hooks.sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    hooks.availableSpace = [](const std::filesystem::path& path) -> std::optional<uint64_t> {
        std::error_code ec;
        const std::filesystem::space_info info = std::filesystem::space(path, ec);
        if (ec) return std::nullopt;
        return static_cast<uint64_t>(info.available);
    };
    curl_global_init(CURL_GLOBAL_DEFAULT);
    loadSettings(settings);
}

Launcher::~Launcher() {
    // Set before the join, or the join could wait for the task to run to its end.
    stopFlag = true;
    if (worker.joinable()) worker.join();
    curl_global_cleanup();
}

void Launcher::setState(LauncherState s, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        message = text;
        state.store(s);
    }
    // Called once the lock is released, so a callback that takes this mutex does not deadlock.
    notifyChange();
}

void Launcher::setMessage(const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        message = text;
    }
    notifyChange();
}

void Launcher::notifyChange() {
    if (onChange) onChange();
}

void Launcher::notifyProgress() {
    // A window drawing progress more often than this shows nothing new to the
    // eye; a step skipped here shows with the next one or the window's own
    // refresh of the progress line.
    constexpr int64_t kProgressStepNs = 100000000;
    const int64_t now = monotonicNanos();
    int64_t last = lastProgressNotice.load();
    // Of two threads that read the same last time, only the one whose exchange succeeds notifies.
    if (now - last < kProgressStepNs || !lastProgressNotice.compare_exchange_strong(last, now)) return;
    notifyChange();
}

void Launcher::requestStop() {
    stopFlag.store(true);
}

void Launcher::runTask(std::function<void()> task) {
    if (worker.joinable()) worker.join();
    // Cleared only after the join: any earlier, the old task could miss its stop request.
    stopFlag.store(false);
    worker = std::thread(std::move(task));
}

bool Launcher::waitUnlessStopped(std::chrono::milliseconds ms) {
    // A wait of 250 ms asks for sleeps of 100, 100 and 50, with the flag read before each.
    constexpr std::chrono::milliseconds step{100};
    while (ms.count() > 0) {
        if (stopFlag.load()) return false;
        const auto slice = ms < step ? ms : step;
        hooks.sleep(slice);
        ms -= slice;
    }
    return !stopFlag.load();
}

std::optional<uint64_t> Launcher::availableSpace(const std::filesystem::path& path) const {
    return hooks.availableSpace(path);
}

void Launcher::saveSettings() {
    ::saveSettings(settings);
}

void Launcher::applyInstallDir(const std::string& text) {
    const std::string trimmed = trimBlanks(text);
    if (trimmed.empty()) return;
    settings.installDir = std::filesystem::path(trimmed);
    saveSettings();
    recheck(false);
}
