#pragma once
// Everything drawn in the window: the fonts and theme (ui/theme.h), the
// frame layout with the art column, the main panel (ui/main_panel.h) with
// the settings (ui/settings_panel.h).
//
// Threads: a LauncherUi belongs to the thread that runs the frame loop (and
// owns the Dear ImGui context and the OpenGL context); drawPlaceholderScene
// is a plain function.
#include <imgui.h>

#include <string>

#include "core/controller/launcher_commands.h"
#include "core/controller/launcher_view.h"
#include "ui/art.h"
#include "ui/layout.h"
#include "ui/main_panel.h"
#include "ui/settings_panel.h"
#include "ui/theme.h"

namespace ondrel {

class LauncherUi {
public:
    // A new screen or notice is laid out with the sizes measured in the frame
    // before: this many frames after it settle the layout.
    static constexpr int kSettleFrames = 2;

    // The fonts and theme at the interface scale (UiTheme::setup), from the
    // launcher's own fonts and the system's, or from `candidates`.
    void setupFontsAndStyle(float scale);
    void setupFontsAndStyle(float scale, const FontCandidates& candidates) { theme_.setup(scale, candidates); }
    // UiTheme::uploadFontAtlas.
    void uploadFontAtlas() { theme_.uploadFontAtlas(); }
    // The interface scale the fonts and sizes are set up for.
    const Scaled& scaled() const { return theme_.scaled(); }

    // One frame of the whole window (width by height pixels) from the
    // controller's snapshot `view`; its controls call `commands`.
    void drawFrame(LauncherCommands& commands, const LauncherView& view, float width, float height);
    // The right-hand panel alone, as drawFrame places it: its left edge at
    // `x`, `width` wide, in a window `height` tall.
    void drawMainPanel(LauncherCommands& commands, const LauncherView& view, float x, float width, float height) {
        main_.draw(PanelInput{commands, view, theme_.scaled(), theme_.fonts()}, settings_, x, width, height);
    }

    const UiFonts& fonts() const { return theme_.fonts(); }
    ArtImage& art() { return art_; }
    bool settingsOpen() const { return settings_.open(); }
    // What the installation folder and speed limit fields hold.
    std::string installDirText() const { return settings_.installDirText(); }
    std::string speedLimitText() const { return settings_.speedLimitText(); }
    // The speed limit field's text was not taken: the reason shows beside it.
    bool speedLimitRefused() const { return settings_.speedLimitRefused(); }

private:
    UiTheme theme_;
    ArtImage art_;
    SettingsPanel settings_;
    MainPanel main_;

    // The screen and notice of the last frame, and the frames still to draw
    // after they changed.
    LauncherState shownState_ = LauncherState::Connecting;
    Failure shownFailure_;
    int settleFrames_ = kSettleFrames;
};

// The placeholder corridor of the art column, columnWidth by height pixels, at time t.
void drawPlaceholderScene(ImDrawList* drawList, float columnWidth, float height, double t);
// Seconds from `t` until the placeholder's lights or door next look
// different (each moves in steps). Thread-safe: a pure function.
double placeholderNextStep(double t);

}  // namespace ondrel
