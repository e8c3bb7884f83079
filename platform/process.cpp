#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace ondrel {

namespace {

// Closes descriptors first..last (inclusive). close_range does it in one call;
// older kernels get a loop up to the descriptor limit.
void closeDescriptors(unsigned first, unsigned last) {
    if (first > last) return;
#ifdef SYS_close_range
    if (syscall(SYS_close_range, first, last, 0U) == 0) return;
#endif
    rlim_t limit = 1U << 20;
    struct rlimit lim {};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < limit) {
        limit = lim.rlim_cur;
    }
    for (rlim_t fd = first; fd <= last && fd < limit; ++fd) close(static_cast<int>(fd));
}

// Closes every descriptor above 2 except `keep` (close-on-exec, so the exec
// still closes it) and restores the default SIGCHLD, which the launcher
// ignores but the started program must not inherit: an ignored SIGCHLD makes
// its own waitpid and system calls fail with ECHILD.
void prepareChild(int keep) {
    constexpr unsigned kLast = ~0U;
    if (keep > 2) {
        const unsigned kept = static_cast<unsigned>(keep);
        closeDescriptors(3, kept - 1);
        closeDescriptors(kept + 1, kLast);
    } else {
        closeDescriptors(3, kLast);
    }
    signal(SIGCHLD, SIG_DFL);
}

// The child between fork and exec: only async-signal-safe calls, since other
// threads may hold locks. Reports its errno through `report`.
[[noreturn]] void runChild(const ProcessRequest& request, char* const argv[], const char* workDir, int report) {
    if (request.quiet) {
        const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
    }
    prepareChild(report);
    if (request.newSession) setsid();
    if (workDir == nullptr || chdir(workDir) == 0) {
        if (request.searchPath) {
            execvp(argv[0], argv);
        } else {
            execv(argv[0], argv);
        }
    }
    const int childError = errno;
    const ssize_t written = write(report, &childError, sizeof childError);
    static_cast<void>(written);
    _exit(127);
}

// The child's errno from the pipe; 0 when the exec closed it unwritten.
int readChildError(int fd) {
    int childError = 0;
    return readFull(fd, &childError, sizeof childError) == sizeof childError ? childError : 0;
}

}  // namespace

ProcessStart startProcess(const ProcessRequest& request) {
    if (request.argv.empty()) return {EINVAL, false};
    signal(SIGCHLD, SIG_IGN);
    // Everything the child uses is ready before the fork.
    std::vector<char*> argv;
    for (const std::string& arg : request.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string workDir = request.workDir.string();

    // Both ends are close-on-exec: the write end closes itself when the exec
    // succeeds, and neither end reaches the started program.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {errno, false};
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const pid_t pid = fork();
    if (pid < 0) return {errno, false};
    if (pid == 0) {
        readEnd.reset();
        runChild(request, argv.data(), workDir.empty() ? nullptr : workDir.c_str(), writeEnd.get());
    }
    writeEnd.reset();
    const int childError = readChildError(readEnd.get());
    return {childError, childError != 0};
}

void openLink(const std::string& link) {
    // The desktop handler's chatter stays off the launcher's terminal.
    startProcess(ProcessRequest{.argv = {"xdg-open", link}, .searchPath = true, .quiet = true});
}

}  // namespace ondrel
