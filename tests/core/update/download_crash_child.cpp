// Does what the launcher does after a start: verify the game folder against a
// manifest, then download what verification found missing. The crash test
// kills it with SIGKILL at random moments and starts it again.
//
//   download_crash_child SERVER_URL INSTALL_DIR MANIFEST_FILE
//
// MANIFEST_FILE: the slug on the first line, then one "size<TAB>sha256<TAB>path"
// line per file, with "<TAB>blocks" after the path when it has a block index. Exit status 0 when the game ends complete.
#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/update/download_run.h"
#include "core/update/verification.h"
#include "storage/install_layout.h"
#include "ui/texts.h"

using namespace ondrel;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SERVER_URL INSTALL_DIR MANIFEST_FILE\n", argv[0]);
        return 2;
    }
    GameManifest manifest;
    std::ifstream in(argv[3]);
    std::getline(in, manifest.slug);
    std::string line;
    while (std::getline(in, line)) {
        const size_t t1 = line.find('\t');
        const size_t t2 = line.find('\t', t1 + 1);
        if (t1 == std::string::npos || t2 == std::string::npos) continue;
        const size_t t3 = line.find('\t', t2 + 1);
        FileEntry entry{line.substr(t2 + 1, t3 == std::string::npos ? std::string::npos : t3 - t2 - 1),
                        std::stoull(line.substr(0, t1)), line.substr(t1 + 1, t2 - t1 - 1)};
        if (t3 != std::string::npos) entry.blocks = line.substr(t3 + 1);
        manifest.totalSize += entry.size;
        manifest.files.push_back(entry);
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::filesystem::path folder = gameDir(argv[2], manifest.slug);
    const LauncherHooks hooks;
    ProgressSink progress;
    std::atomic<bool> stop{false};
    const ReleaseAddresses addresses{.serverUrl = argv[1]};
    const VerificationResult verified = verifyInstallation(
        {.folder = folder, .manifest = manifest, .addresses = addresses}, progress, StopToken(stop), hooks);
    Outcome run;
    if (!verified.failing.empty()) {
        run = runDownload({.addresses = addresses,
                           .folder = folder,
                           .manifest = manifest,
                           .list = verified.failing,
                           .deltas = verified.deltas},
                          progress, StopToken(stop), hooks);
    }
    curl_global_cleanup();
    std::printf("run %d %s\n", static_cast<int>(run.ending), describeFailure(run.failure).c_str());
    return run.ending == Ending::Done ? 0 : 1;
}
