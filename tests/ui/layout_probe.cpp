// Where the launcher window puts what the shell tests click and look at,
// from the layout code itself: the window drawn headless as the app draws it
// (the real fonts and theme for the content scale) in each state asked for,
// and one line per element:
//
//   STATE KIND X Y W H [NAME]
//
// KIND: button and checkbox (NAME: the label), text (NAME: the line as
// drawn), bar, notice, column (the column's visible region), settings (the
// open settings' own scrolling area, its visible region).
//
//   layout_probe [--scale S] [--size WxH] [--manifest FILE --install-dir DIR] STATE...
//
// STATE: connecting, needs-download, downloading, ready or error, followed
// by "+notice" (a failed launch's notice under the button) and "+settings"
// (the settings panel opened by a click, the column scrolled as that click
// leaves it) and "+end" (the settings' own area then scrolled to its end by
// the mouse wheel) where wanted, e.g. ready+notice+settings+end; "error+play+expired"
// is the expired statement of an installed release that still starts. With a manifest the
// game shown is that one (its name, file count and size, and its folder
// under DIR), so that long lines wrap as in the real window.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/controller/launcher.h"
#include "net/manifest.h"
#include "storage/install_layout.h"
#include "tests/support/closed_port.h"
#include "tests/support/private_home.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/panel_frame.h"

using namespace ondrel;

namespace {

struct Options {
    float scale = 1.0f;
    float width = 980.0f;
    float height = 600.0f;
    GameManifest game;
    std::string folder = "/home/player/Games/quest";
};

void print(const std::string& state, const char* kind, const ImRect& r, const std::string& name = {}) {
    std::printf("%s %s %.0f %.0f %.0f %.0f%s%s\n", state.c_str(), kind, r.Min.x, r.Min.y, r.GetWidth(), r.GetHeight(),
                name.empty() ? "" : " ", name.c_str());
}

// Wheel steps that scroll the settings area to its end at any scale.
constexpr float kWheelToEnd = 20.0f;

bool has(const std::string& state, const char* part) {
    return state.find(part) != std::string::npos;
}

// The view the real launcher shows in `state` for the options' game.
LauncherView viewFor(const std::string& state, const Options& o) {
    const std::string base = state.substr(0, state.find('+'));
    LauncherView v = makeView(base == "connecting"       ? LauncherState::Connecting
                              : base == "needs-download" ? LauncherState::NeedsDownload
                              : base == "downloading"    ? LauncherState::Downloading
                              : base == "error"          ? LauncherState::Error
                                                         : LauncherState::Ready);
    v.gameName = o.game.name;
    v.gameSlug = o.game.slug;
    v.gameFolder = o.folder;
    v.fileCount = o.game.files.size();
    v.totalBytes = o.game.totalSize;
    v.pendingFiles = v.fileCount;
    v.pendingBytes = v.totalBytes;
    v.downloadedBytes = v.totalBytes / 3;
    v.freeBytes = 100ull << 30;
    v.installed = v.state == LauncherState::Ready;
    if (has(state, "+notice")) {
        v.failure.kind = FailureKind::LaunchProgramMissing;
        v.failure.path = o.game.launch;
    }
    if (v.state == LauncherState::Error) {
        v.failure.kind = FailureKind::ServerStatus;
        v.failure.status = 503;
    }
    // An installed release whose signature only aged: its error offers
    // "Играть", under the expiry's text (dates in a fixed width) with "+expired".
    v.playInstalled = has(state, "+play");
    if (v.state == LauncherState::Error && has(state, "+expired")) {
        v.failure = Failure{.kind = FailureKind::ReleaseExpired, .expiresAt = 1798761600, .clock = 1800000000};
    }
    return v;
}

void probe(Launcher& launcher, const std::string& state, const Options& o) {
    PanelFrame panel(o.height, o.width, o.scale);
    const LauncherView v = viewFor(state, o);
    for (int i = 0; i < 3; ++i) panel.frame(launcher, v);
    if (has(state, "+settings") && !panel.clickText(launcher, v, "Настройки")) {
        std::fprintf(stderr, "layout_probe: no settings button in %s\n", state.c_str());
    }
    if (const auto area = panel.settingsArea(); area && has(state, "+end")) {
        panel.wheel(launcher, v, area->GetCenter(), -kWheelToEnd);
    }
    for (const DrawnText& t : panel.texts()) {
        print(state, "text", ImRect(t.pos, ImVec2(t.pos.x + t.size.x, t.pos.y + t.size.y)), t.text);
        if (const auto b = panel.button(t.text)) print(state, "button", *b, t.text);
        if (const auto c = panel.checkbox(t.text)) print(state, "checkbox", *c, t.text);
    }
    if (const auto r = panel.bar()) print(state, "bar", *r);
    if (const auto r = panel.notice()) print(state, "notice", *r);
    if (const auto r = panel.column()) print(state, "column", *r);
    if (const auto r = panel.settingsArea()) print(state, "settings", *r);
}

int usage() {
    std::fprintf(stderr, "usage: layout_probe [--scale S] [--size WxH] [--manifest FILE --install-dir DIR] STATE...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    o.game.slug = "quest";
    o.game.name = "Ondrel Quest";
    o.game.launch = "bin/quest";
    std::string installDir;
    std::vector<std::string> states;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--scale" || arg == "--size" || arg == "--manifest" || arg == "--install-dir";
        if (valued && i + 1 >= argc) return usage();
        if (arg == "--scale") {
            o.scale = std::strtof(argv[++i], nullptr);
        } else if (arg == "--size") {
            if (std::sscanf(argv[++i], "%fx%f", &o.width, &o.height) != 2) return usage();
        } else if (arg == "--manifest") {
            const std::string json = readFile(argv[++i]);
            if (checkManifest(json, o.game).problem != ManifestProblem::None) {
                std::fprintf(stderr, "layout_probe: cannot read the manifest %s\n", argv[i]);
                return 1;
            }
        } else if (arg == "--install-dir") {
            installDir = argv[++i];
        } else {
            states.push_back(arg);
        }
    }
    if (states.empty() || !(o.scale > 0.0f)) return usage();
    if (!installDir.empty()) o.folder = gameDir(installDir, o.game.slug).string();

    // A controller for the buttons to talk to; nothing is clicked that starts a task.
    const PrivateHome home;
    const ScopedEnv server("ONDREL_SERVER", closedPortUrl().c_str());
    Launcher launcher;
    for (const std::string& state : states) probe(launcher, state, o);
    return 0;
}
