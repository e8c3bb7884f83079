// Does what the launcher does after a start: verify the game folder against a
// manifest, then download what is missing. The crash test kills it with
// SIGKILL at random moments and starts it again.
//
//   download_crash_child SERVER_URL INSTALL_DIR MANIFEST_FILE
//
// MANIFEST_FILE: the slug on the first line, then one "size<TAB>sha256<TAB>path"
// line per file. Exit status 0 when the game ends complete.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/launcher.h"
#include "storage/install_layout.h"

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
        FileEntry entry{line.substr(t2 + 1), std::stoull(line.substr(0, t1)), line.substr(t1 + 1, t2 - t1 - 1)};
        manifest.totalSize += entry.size;
        manifest.files.push_back(entry);
    }

    Launcher launcher;
    launcher.settings.serverUrl = argv[1];
    launcher.settings.installDir = argv[2];
    {
        std::lock_guard<std::mutex> lock(launcher.mutex);
        launcher.manifest = manifest;
    }
    launcher.verifyFiles(gameDir(launcher.settings.installDir, manifest.slug), manifest, false);
    if (launcher.state.load() == LauncherState::NeedsDownload) {
        launcher.startDownload();
        while (launcher.state.load() == LauncherState::Downloading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::lock_guard<std::mutex> lock(launcher.mutex);
    std::printf("state %d %s\n", static_cast<int>(launcher.state.load()), launcher.message.c_str());
    return launcher.state.load() == LauncherState::Ready ? 0 : 1;
}
