#pragma once
// Starting other programs: the one place the launcher forks and execs.
#include <filesystem>
#include <string>
#include <vector>

namespace ondrel {

struct ProcessRequest {
    std::vector<std::string> argv{};  // argv[0] names the program
    std::filesystem::path workDir{};  // empty: the launcher's own
    bool searchPath = false;          // look argv[0] up in PATH
    bool newSession = false;          // detach from the launcher's session
    bool quiet = false;               // standard output and error to /dev/null
};

struct ProcessStart {
    int error = 0;         // errno; 0 when the program was started
    bool inChild = false;  // the error came from the child's chdir or exec
};

// Starts the program detached: the launcher never waits for it (ended
// children are reaped by the system). The child inherits only the standard
// streams and the environment, with the default disposition of SIGCHLD.
// Returns once the exec has succeeded or failed. Thread-safe.
ProcessStart startProcess(const ProcessRequest& request);

// Opens a link with the desktop's handler (xdg-open), detached; reports nothing.
void openLink(const std::string& link);

}  // namespace ondrel
