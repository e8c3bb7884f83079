#include "storage/open_link.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "storage/child_process.h"

void openLink(const std::string& link) {
    // Ended children are reaped by the system, so clicks leave no zombies.
    signal(SIGCHLD, SIG_IGN);

    // Ready before the fork: the child makes only async-signal-safe calls.
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(link.c_str()), nullptr};

    if (fork() != 0) return;  // the parent, or a failed fork: nothing to report

    // The desktop handler's chatter stays off the launcher's terminal.
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
    }
    prepareChildForExec(-1);
    execvp("xdg-open", argv);
    _exit(127);
}
