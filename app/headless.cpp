#include "app/headless.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/headless_wait.h"
#include "app/progress_line.h"
#include "core/controller/launcher.h"
#include "storage/instance_lock.h"
#include "storage/settings.h"
#include "ui/texts.h"

namespace ondrel {

namespace {

enum class Command { Install, Verify, Status };

// How often the run looks at the controller without being told of a
// change: the terminal's redraw rate.
constexpr long kLookMs = 250;
// Download runs one install starts at most: a run that ends short of the
// release (a publication in between) goes on with another.
constexpr int kMaxDownloadRuns = 3;

std::optional<Command> commandNamed(std::string_view name) {
    if (name == "install") return Command::Install;
    if (name == "verify") return Command::Verify;
    if (name == "status") return Command::Status;
    return std::nullopt;
}

// A task runs: a start-up, a check or a download.
bool busy(LauncherState state) {
    return state == LauncherState::Connecting || state == LauncherState::Verifying ||
           state == LauncherState::Downloading;
}

// SIGINT and SIGTERM wait for the loop below to take them: blocked in every
// thread, the controller's worker included, which inherits the mask.
void blockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// What one command does with the controller's state; nullopt while it goes on.
class Driver {
public:
    Driver(Launcher& launcher, Command command, ProgressLine& progress)
        : launcher_(launcher), command_(command), progress_(progress) {}
    std::optional<int> step(const LauncherView& v);

private:
    std::optional<int> settled(const LauncherView& v);
    // `text` on a line of its own after the progress line.
    void say(std::FILE* out, const std::string& text);

    Launcher& launcher_;
    const Command command_;
    ProgressLine& progress_;
    bool fullCheck_ = false;
    bool noticeSaid_ = false;
    int downloadRuns_ = 0;
};

void Driver::say(std::FILE* out, const std::string& text) {
    progress_.finish();
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
}

std::optional<int> Driver::step(const LauncherView& v) {
    if (busy(v.state)) return std::nullopt;
    if (v.state == LauncherState::Error) {
        say(stderr, describeFailure(v.failure));
        return kExitFailed;
    }
    return settled(v);
}

std::optional<int> Driver::settled(const LauncherView& v) {
    const bool ready = v.state == LauncherState::Ready;
    // A notice of the settled state (an older release offered and refused).
    if (v.failure && !noticeSaid_) {
        noticeSaid_ = true;
        say(stderr, describeFailure(v.failure));
    }
    if (command_ == Command::Status) {
        say(stdout, ready ? gameStatusText(v) : gameStatusText(v) + ". " + pendingDownloadText(v));
        return 0;
    }
    if (command_ == Command::Verify) {
        if (!ready) {
            say(stderr, gameStatusText(v) + ". " + pendingDownloadText(v));
            return kExitNeedsDownload;
        }
        if (fullCheck_) {
            say(stderr, gameStatusText(v));
            return 0;
        }
        // The start-up trusted the digest cache; "verify" reads every file.
        fullCheck_ = true;
        launcher_.recheck(true);
        return std::nullopt;
    }
    if (ready) {
        say(stderr, gameStatusText(v));
        return 0;
    }
    if (downloadRuns_ == kMaxDownloadRuns) {
        say(stderr, downloadGaveUpText());
        return kExitFailed;
    }
    ++downloadRuns_;
    launcher_.startDownload();
    return std::nullopt;
}

int usage(std::FILE* out, int status) {
    std::fputs(commandLineUsage().c_str(), out);
    return status;
}

int run(Command command) {
    blockStopSignals();
    HeadlessWait wait;
    Settings settings;
    loadSettings(settings);
    // The window's lock: a window and a run without one never share partial files.
    InstanceLock instance;
    if (!instance.acquire(configDir())) {
        std::fprintf(stderr, "%s\n", alreadyRunningMessage().c_str());
        return kExitFailed;
    }
    Launcher launcher(std::move(settings), LauncherHooks{}, [&wait] { wait.notice(); });
    ProgressLine progress(stderr, isatty(STDERR_FILENO) == 1);
    Driver driver(launcher, command, progress);
    launcher.autoStart();
    for (;;) {
        if (const int signal = wait.wait(kLookMs)) {
            // As "Пауза": partial files stay for the next run to resume.
            launcher.pause();
            progress.finish();
            return 128 + signal;
        }
        const LauncherView view = launcher.snapshot();
        if (const std::optional<int> status = driver.step(view)) {
            progress.finish();
            return *status;
        }
        if (busy(view.state)) progress.show(view);
    }
}

}  // namespace

int runCommandLine(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h"))
        return usage(stdout, 0);
    if (argc != 3 || std::string_view(argv[1]) != "--headless") return usage(stderr, kExitUsage);
    const std::optional<Command> command = commandNamed(argv[2]);
    if (!command) return usage(stderr, kExitUsage);
    return run(*command);
}

}  // namespace ondrel
