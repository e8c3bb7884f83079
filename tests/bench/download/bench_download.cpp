// The launcher's side of the download benchmark (run.sh drives it and the
// reference tools).
//
//   bench_download file URL GAME_DIR REL SIZE SHA256
//       one downloadFile (transfer and digest check) into GAME_DIR/REL
//   bench_download game SERVE_DIR COUNT SIZE URL CURL_OUT_DIR MANIFEST CURL_CONFIG
//       writes COUNT files of SIZE random bytes under SERVE_DIR/g/, the
//       manifest for `run`, and a curl config fetching the same files
//   bench_download run URL INSTALL_DIR MANIFEST
//       one download run (startDownload) over every file of the manifest
//
// Prints "seconds=S maxrss_kb=K" (file, run) on success; exit status 1 on a
// failed transfer.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "core/update/download_run.h"
#include "storage/install_layout.h"
#include "storage/sha256.h"
#include "tests/core/transfer/one_transfer.h"
#include "ui/texts.h"

namespace ondrel {

namespace {

using Clock = std::chrono::steady_clock;

long maxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void report(Clock::time_point start) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("seconds=%.3f maxrss_kb=%ld\n", seconds, maxRssKb());
}

int fileMode(char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const FileEntry entry{argv[4], std::strtoull(argv[5], nullptr, 10), argv[6]};
    const LauncherHooks hooks;
    ProgressSink progress;
    std::atomic<bool> stop{false};
    TransferContext context{progress, StopToken(stop), hooks, nullptr};
    const auto start = Clock::now();
    const Outcome outcome = transferOne({.serverUrl = argv[2]}, argv[3], entry, context);
    if (outcome.ending != Ending::Done) {
        std::fprintf(stderr, "download failed: %s\n", describeFailure(outcome.failure).c_str());
        return 1;
    }
    report(start);
    return 0;
}

int gameMode(char** argv) {
    const std::filesystem::path serveDir = argv[2];
    const long count = std::strtol(argv[3], nullptr, 10);
    const size_t size = std::strtoull(argv[4], nullptr, 10);
    const std::string url = argv[5];
    const std::filesystem::path curlOut = argv[6];
    std::ofstream manifest(argv[7]);
    std::ofstream config(argv[8]);
    manifest << "benchgame\n";
    std::mt19937_64 random(42);
    std::string data(size, '\0');
    for (long i = 0; i < count; ++i) {
        char rel[64];
        std::snprintf(rel, sizeof rel, "g/%03ld/f%05ld.bin", i / 200, i);
        for (size_t k = 0; k < size; k += 8) {
            const uint64_t v = random();
            for (size_t b = 0; b < 8 && k + b < size; ++b) data[k + b] = static_cast<char>(v >> (8 * b));
        }
        const std::filesystem::path path = serveDir / rel;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(size));
        Sha256 hash;
        hash.update(data.data(), data.size());
        manifest << size << '\t' << hash.finishHex() << '\t' << rel << '\n';
        config << "url = \"" << url << kDownloadPrefix << rel << "\"\noutput = \"" << (curlOut / rel).string()
               << "\"\n";
    }
    return 0;
}

int runMode(char** argv) {
    GameManifest manifest;
    std::ifstream in(argv[4]);
    std::getline(in, manifest.slug);
    std::string line;
    while (std::getline(in, line)) {
        const size_t t1 = line.find('\t');
        const size_t t2 = line.find('\t', t1 + 1);
        manifest.files.push_back(
            FileEntry{line.substr(t2 + 1), std::strtoull(line.c_str(), nullptr, 10), line.substr(t1 + 1, t2 - t1 - 1)});
        manifest.totalSize += manifest.files.back().size;
    }
    // The run as the controller starts it, every file listed, on this thread.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Apart from the run's input: GCC 12 at -O3 warns falsely about it nested there.
    const ReleaseAddresses addresses{.serverUrl = argv[2]};
    DownloadRunInput input{.addresses = addresses, .folder = gameDir(argv[3], manifest.slug), .manifest = manifest};
    for (uint64_t i = 0; i < manifest.files.size(); ++i) input.list.push_back(i);
    const LauncherHooks hooks;
    ProgressSink progress;
    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    const Outcome result = runDownload(input, progress, StopToken(stop), hooks);
    if (result.ending != Ending::Done) {
        std::fprintf(stderr, "run failed: %s\n", describeFailure(result.failure).c_str());
        return 1;
    }
    report(start);
    return 0;
}

}  // namespace

}  // namespace ondrel

using namespace ondrel;

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "file" && argc == 7) return fileMode(argv);
    if (mode == "game" && argc == 9) return gameMode(argv);
    if (mode == "run" && argc == 5) return runMode(argv);
    std::fprintf(stderr,
                 "usage: %s file URL GAME_DIR REL SIZE SHA256\n"
                 "       %s game SERVE_DIR COUNT SIZE URL CURL_OUT_DIR MANIFEST CURL_CONFIG\n"
                 "       %s run URL INSTALL_DIR MANIFEST\n",
                 argv[0], argv[0], argv[0]);
    return 2;
}
