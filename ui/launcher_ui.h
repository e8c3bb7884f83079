#pragma once
// Everything drawn in the window: fonts and theme, the frame layout, the
// panels and the art image.
#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/launcher_view.h"

class Launcher;

struct Texture {
    uint32_t glName = 0;
    int32_t width = 0;
    int32_t height = 0;
};

bool loadTextureFromFile(const std::string& path, Texture& out);
void deleteTexture(uint32_t& glName);

// Font files tried for each role, first existing and loadable one wins.
struct FontCandidates {
    std::vector<std::filesystem::path> regular;
    std::vector<std::filesystem::path> bold;
    std::vector<std::filesystem::path> title;
};
// The launcher's own font folder first, then the usual system locations.
FontCandidates defaultFontCandidates(const std::filesystem::path& fontDir);

class LauncherUi {
public:
    // Fonts (owned by the font atlas) and the theme; once, before the first frame.
    void setupFontsAndStyle(float scale);
    void setupFontsAndStyle(float scale, const FontCandidates& candidates);
    ImFont* loadFirstFont(const std::vector<std::filesystem::path>& candidates, float pixelSize);

    void drawFrame(Launcher& launcher, float width, float height);
    void drawMainPanel(Launcher& launcher, const LauncherView& v, float x, float width, float height);
    void drawSettingsPanel(Launcher& launcher, float width);
    void setArt(const std::string& key, const std::string& filePath);

    ImFont* fontRegular = nullptr;
    ImFont* fontSmall = nullptr;
    ImFont* fontBold = nullptr;
    ImFont* fontTitle = nullptr;

    Texture artTexture;
    std::string artKey;
    bool artResolved = false;
    std::string artSlug;

    bool settingsOpen = false;
    char installDirInput[512] = {};

    // The screen and notice of the last frame, and the frames still to draw
    // after they changed.
    static constexpr int kSettleFrames = 2;
    LauncherState shownState = LauncherState::Connecting;
    std::string shownMessage;
    int settleFrames = kSettleFrames;
};

// The placeholder corridor of the art column for a column of height `height` at time t.
void drawPlaceholderScene(ImDrawList* drawList, float height, double t);

// Where the art image goes in the art column (columnWidth by height): scaled to
// cover it and centred, the overflow left to the clip rectangle; stretched over
// the column when the image has no size.
struct ImageRect {
    ImVec2 min;
    ImVec2 max;
};
ImageRect coverFit(float columnWidth, float height, int imageWidth, int imageHeight);
