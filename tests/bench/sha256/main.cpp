// bench_sha256 [--portable] FILE: prints "<digest> <path>" where path is the
// compression function that ran ("sha-ni" or "portable").
#include "storage/sha256.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

using namespace ondrel;

int main(int argc, char** argv) {
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--portable") == 0) {
        sha256ForcePortable(true);
        ++arg;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: bench_sha256 [--portable] FILE\n");
        return 2;
    }
    const std::atomic<bool> stop{false};
    const std::string digest = sha256File(argv[arg], StopToken(stop));
    if (digest.empty()) {
        std::fprintf(stderr, "bench_sha256: cannot read %s\n", argv[arg]);
        return 1;
    }
    std::printf("%s %s\n", digest.c_str(), sha256Implementation());
    return 0;
}
