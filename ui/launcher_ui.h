#pragma once
// Everything drawn in the window: fonts and theme, the frame layout, the
// panels and the art image.
//
// Threads: a LauncherUi belongs to the thread that runs the frame loop (and
// owns the Dear ImGui context and the OpenGL context); drawPlaceholderScene
// and defaultFontCandidates are plain functions.
#include <imgui.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/controller/launcher_commands.h"
#include "core/controller/launcher_view.h"
#include "ui/art.h"
#include "ui/layout.h"
#include "ui/navigation.h"

namespace ondrel {

// Font files tried for each role, first existing and loadable one wins.
struct FontCandidates {
    std::vector<std::filesystem::path> regular;
    std::vector<std::filesystem::path> bold;
    std::vector<std::filesystem::path> title;
};
// The launcher's own font folder first, then the usual system locations.
FontCandidates defaultFontCandidates(const std::filesystem::path& fontDir);

// The fonts of every text the window draws (owned by the font atlas).
struct UiFonts {
    ImFont* regular = nullptr;
    ImFont* small = nullptr;
    ImFont* bold = nullptr;
    ImFont* title = nullptr;
};

class LauncherUi {
public:
    // A new screen or notice is laid out with the sizes measured in the frame
    // before: this many frames after it settle the layout.
    static constexpr int kSettleFrames = 2;

    // Fonts rasterised at the interface scale and the theme's sizes at that
    // scale; before the first frame, and again between frames when the scale
    // changes (the font files are read again, the atlas is built anew).
    void setupFontsAndStyle(float scale);
    void setupFontsAndStyle(float scale, const FontCandidates& candidates);
    // Once the renderer backend has its objects (an OpenGL context is
    // current), and after every setupFontsAndStyle: puts the font atlas into
    // a one-channel texture of its own in place of the backend's RGBA one
    // (replacing the one of an earlier scale), and frees the atlas's CPU side.
    void uploadFontAtlas();
    // The interface scale the fonts and sizes are set up for.
    const Scaled& scaled() const { return px_; }

    // One frame of the whole window (width by height pixels) from the
    // controller's snapshot `view`; its controls call `commands`.
    void drawFrame(LauncherCommands& commands, const LauncherView& view, float width, float height);
    // The right-hand panel alone, as drawFrame places it: its left edge at
    // `x`, `width` wide, in a window `height` tall.
    void drawMainPanel(LauncherCommands& commands, const LauncherView& view, float x, float width, float height);

    const UiFonts& fonts() const { return fonts_; }
    ArtImage& art() { return art_; }
    bool settingsOpen() const { return settingsOpen_; }
    // What the installation folder and speed limit fields hold.
    std::string installDirText() const { return installDirInput_; }
    std::string speedLimitText() const { return speedLimitInput_; }
    // The speed limit field's text was not taken: the reason shows beside it.
    bool speedLimitRefused() const { return speedLimitRefused_; }

private:
    // `glyphRanges` null: the ranges for names, paths and messages.
    ImFont* loadFirstFont(const std::vector<std::filesystem::path>& candidates, float pixelSize,
                          const ImWchar* glyphRanges = nullptr);
    void drawScreen(LauncherCommands& commands, const LauncherView& view, float left, float width);
    void drawCheckScreen(LauncherCommands& commands, const LauncherView& view, float left, float width);
    void drawGameCard(LauncherCommands& commands, const LauncherView& view, float left, float width);
    void drawDownloadScreen(LauncherCommands& commands, const LauncherView& view, float left, float width);
    // A screen's main action (filled with the accent), which takes the focus
    // when its screen appears.
    bool drawPrimaryButton(const char* id, const char* label, ImVec2 size);
    void drawSettingsPanel(LauncherCommands& commands, const LauncherView& view, float width);
    void drawSpeedLimitField(LauncherCommands& commands, float left, float width);
    void drawInterfaceScaleChoice(LauncherCommands& commands, const LauncherView& view, float left, float width);
    // The speed limit field shows the controller's limit again, without a reason beside it.
    void fillSpeedLimitField(const LauncherView& view);

    Scaled px_;
    UiFonts fonts_;
    uint32_t fontTexture_ = 0;
    ArtImage art_;

    bool settingsOpen_ = false;
    char installDirInput_[512] = {};
    char speedLimitInput_[32] = {};
    bool speedLimitRefused_ = false;    // the text in the field was not taken
    bool downloadLimitFilled_ = false;  // the field shows the limit since this download screen came

    // The main panel's screen in the last frame, and whether the focus goes to
    // this screen's main action (or away, where it has none) in this one.
    bool panelShown_ = false;
    LauncherState panelState_ = LauncherState::Connecting;
    bool focusPrimary_ = false;
    FocusWatch focusWatch_;

    // The screen and notice of the last frame, and the frames still to draw
    // after they changed.
    LauncherState shownState_ = LauncherState::Connecting;
    Failure shownFailure_;
    int settleFrames_ = kSettleFrames;
};

// The placeholder corridor of the art column, columnWidth by height pixels, at time t.
void drawPlaceholderScene(ImDrawList* drawList, float columnWidth, float height, double t);

}  // namespace ondrel
