// The launcher's side of the delta-update benchmark (run.sh drives it, zsync
// and the server): one Launcher on SERVER_URL with its games under
// INSTALL_DIR, driven as the window drives it. autoStart fetches the
// manifest and verifies the game folder; when verification lists files,
// startDownload fetches them; the run ends in Ready.
//
//   bench_update SERVER_URL INSTALL_DIR [LIMIT_SECONDS]
//
// Prints "seconds=S maxrss_kb=K listed_bytes=B" (B: the bytes verification
// found missing or different, 0 when the game was already in place), timed
// from autoStart to Ready. Exit status 1 with the launcher's message on a
// failure, or when a step takes longer than LIMIT_SECONDS (default 900).
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/controller/launcher.h"
#include "tests/support/launcher_wait.h"
#include "tests/support/unchecked_hooks.h"

namespace ondrel {

namespace {

long maxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Waits until the running task has left its busy states, at most `limit`
// (the bench's own limit: an update may take many minutes, longer than any
// test waits).
LauncherState settleWithin(const Launcher& launcher, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (isBusy(stateOf(launcher)) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return stateOf(launcher);
}

int fail(const char* step, const Launcher& launcher) {
    if (isBusy(stateOf(launcher))) {
        std::fprintf(stderr, "bench_update: %s: time limit passed\n", step);
    } else {
        std::fprintf(stderr, "bench_update: %s: %s\n", step, messageOf(launcher).c_str());
    }
    return 1;
}

}  // namespace

}  // namespace ondrel

using namespace ondrel;

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s SERVER_URL INSTALL_DIR [LIMIT_SECONDS]\n", argv[0]);
        return 2;
    }
    Settings settings;
    settings.serverUrl = argv[1];
    settings.installDir = argv[2];
    const std::chrono::seconds limit(argc == 4 ? std::strtol(argv[3], nullptr, 10) : 900);

    Launcher launcher(settings, uncheckedHooks());
    const auto start = std::chrono::steady_clock::now();
    launcher.autoStart();
    LauncherState state = settleWithin(launcher, limit);
    const uint64_t listedBytes = state == LauncherState::NeedsDownload ? launcher.snapshot().pendingBytes : 0;
    if (state == LauncherState::NeedsDownload) {
        launcher.startDownload();
        state = settleWithin(launcher, limit);
    }
    if (state != LauncherState::Ready) return fail(listedBytes ? "update" : "start-up", launcher);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seconds=%.3f maxrss_kb=%ld listed_bytes=%llu\n", seconds, maxRssKb(),
                static_cast<unsigned long long>(listedBytes));
    return 0;
}
