// What the accessibility tree adds to a frame while a reader listens: the
// download screen drawn headless (as the app builds its frames, without
// OpenGL) with the controls gathered and turned into the accessible nodes,
// against the same frames with no one listening, side by side.
//
//   accessible_tree_cost [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/recorded_commands.h"
#include "tests/ui/panel_frame.h"
#include "ui/accessible_tree.h"
#include "ui/frame_controls.h"

using namespace ondrel;

namespace {

// Microseconds per frame over `frames` frames of the moving download.
double perFrame(PanelFrame& panel, LauncherView& v, int frames, bool listening) {
    RecordedCommands commands;
    watchControls(listening);
    std::vector<AccessibleNode> shown;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        v.downloadedBytes += 4096;
        panel.frame(commands, v);
        if (!listening) continue;
        std::vector<AccessibleNode> nodes = accessibleNodes(takeControls());
        if (nodes != shown) shown = std::move(nodes);
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    watchControls(false);
    return spent.count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    if (frames < 5) return 2;
    PanelFrame panel;
    LauncherView v = makeView(LauncherState::Downloading);
    v.pendingBytes = 1ull << 30;
    v.currentFile = "data/level1.pak";
    perFrame(panel, v, frames / 10 + 1, false);  // warm up
    // Rounds taken in turns, the fastest of each kind: the least disturbed
    // by whatever else the machine runs.
    constexpr int kRounds = 5;
    double without = 1e300, with = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        without = std::min(without, perFrame(panel, v, frames / kRounds, false));
        with = std::min(with, perFrame(panel, v, frames / kRounds, true));
    }
    std::printf("accessibility tree, download screen, %d frames: %.1f us a frame with a reader listening, "
                "%.1f us without (+%.1f us, x%.2f)\n",
                frames, with, without, with - without, with / without);
    return 0;
}
