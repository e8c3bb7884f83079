// A stand-in for a started program (the game, or xdg-open): records how it
// was started into ONDREL_PROBE_DIR/<pid>.txt, written whole through a rename
// so that a reader never sees half a record. With ONDREL_PROBE_HOLD set it
// then stays alive until that file exists (at most 20 s).
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ondrel {

namespace {

std::string linkTarget(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n < 0 ? std::string("?") : std::string(buffer, static_cast<size_t>(n));
}

}  // namespace

}  // namespace ondrel

using namespace ondrel;

int main(int argc, char** argv) {
    // Descriptors first, before this program opens anything of its own.
    std::string record;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            if (std::atoi(entry->d_name) == own) continue;
            record += std::string("fd=") + entry->d_name + " " +
                      linkTarget(std::string("/proc/self/fd/") + entry->d_name) + "\n";
        }
        closedir(dir);
    }

    char cwd[PATH_MAX];
    record += std::string("cwd=") + (getcwd(cwd, sizeof cwd) ? cwd : "?") + "\n";
    for (int i = 0; i < argc; ++i) record += std::string("arg=") + argv[i] + "\n";
    record += std::string("session_leader=") + (getsid(0) == getpid() ? "1" : "0") + "\n";
    record += std::string("group_leader=") + (getpgrp() == getpid() ? "1" : "0") + "\n";
    struct sigaction current {};
    sigaction(SIGCHLD, nullptr, &current);
    record += std::string("sigchld_ignored=") + (current.sa_handler == SIG_IGN ? "1" : "0") + "\n";

    const char* outDir = std::getenv("ONDREL_PROBE_DIR");
    if (!outDir) return 2;
    const std::string base = std::string(outDir) + "/" + std::to_string(getpid());
    FILE* out = std::fopen((base + ".tmp").c_str(), "wb");
    if (!out) return 3;
    std::fwrite(record.data(), 1, record.size(), out);
    if (std::fclose(out) != 0) return 4;
    if (std::rename((base + ".tmp").c_str(), (base + ".txt").c_str()) != 0) return 5;

    if (const char* hold = std::getenv("ONDREL_PROBE_HOLD")) {
        for (int i = 0; i < 200 && access(hold, F_OK) != 0; ++i) usleep(100 * 1000);
    }
    return 0;
}
