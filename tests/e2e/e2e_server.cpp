// The distribution server of the end-to-end tests: serves the files of a
// folder under /api/download/, answers /api/manifest with a manifest file,
// and delivers file bodies slowly enough for a person (or xdotool) to pause.
//
//   e2e_server FILES_DIR MANIFEST_JSON BYTES_PER_SECOND
//
// Prints the base address on the first line of its output, then serves until
// SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/loopback_server.h"
#include "tests/support/temp_dir.h"

using namespace ondrel;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILES_DIR MANIFEST_JSON BYTES_PER_SECOND\n", argv[0]);
        return 2;
    }
    const std::string manifest = readFile(argv[2]);
    if (manifest.empty()) {
        std::fprintf(stderr, "e2e_server: cannot read %s\n", argv[2]);
        return 1;
    }
    // Block the stop signals before the server starts its threads, so that
    // only sigwait below receives them and the server shuts down in order.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    LoopbackServer server(argv[1]);
    server.setBody("/api/manifest", manifest);
    server.setRateLimit(std::strtoull(argv[3], nullptr, 10));
    std::printf("%s\n", server.url().c_str());
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
