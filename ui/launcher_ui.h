#pragma once
// Everything drawn in the window: fonts and theme, the frame layout, the
// panels and the art image.
#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/launcher_view.h"

namespace ondrel {

class Launcher;

struct Texture {
    uint32_t glName = 0;
    int32_t width = 0;
    int32_t height = 0;
};

bool loadTextureFromFile(const std::string& path, Texture& out);
// The art for a column of columnWidth by columnHeight pixels. An image with
// more pixels than that is kept as the column shows it (resampleCover), which
// looks the same and takes a fraction of the memory.
bool loadArtTexture(const std::string& path, int columnWidth, int columnHeight, Texture& out);
void deleteTexture(uint32_t& glName);
// The column's pixels as linear filtering draws the RGBA image `rgba` scaled
// to cover the column (coverFit): one texel per pixel.
std::vector<uint8_t> resampleCover(const uint8_t* rgba, int width, int height, int columnWidth, int columnHeight);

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
    // `glyphRanges` null: the ranges for names, paths and messages.
    ImFont* loadFirstFont(const std::vector<std::filesystem::path>& candidates, float pixelSize,
                          const ImWchar* glyphRanges = nullptr);
    // Once the renderer backend has its objects (an OpenGL context is
    // current): puts the font atlas into a one-channel texture of its own in
    // place of the backend's RGBA one, and frees the atlas's CPU side.
    void uploadFontAtlas();
    uint32_t fontTexture = 0;

    // One frame from the controller's snapshot; buttons call its commands.
    void drawFrame(Launcher& launcher, float width, float height);
    void drawFrame(Launcher& launcher, const LauncherView& v, float width, float height);
    void drawMainPanel(Launcher& launcher, const LauncherView& v, float x, float width, float height);
    void drawSettingsPanel(Launcher& launcher, const LauncherView& v, float width);
    void drawSpeedLimitField(Launcher& launcher, float left, float width);
    // The speed limit field shows the controller's limit again, without a reason beside it.
    void fillSpeedLimitField(const LauncherView& v);
    // The window's size is fixed: the column's size never changes the key.
    void setArt(const std::string& key, const std::string& filePath, int columnWidth, int columnHeight);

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
    char speedLimitInput[32] = {};
    bool speedLimitRefused = false;    // the text in the field was not taken
    bool downloadLimitFilled = false;  // the field shows the limit since this download screen came

    // The screen and notice of the last frame, and the frames still to draw
    // after they changed.
    static constexpr int kSettleFrames = 2;
    LauncherState shownState = LauncherState::Connecting;
    Failure shownFailure;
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

}  // namespace ondrel
