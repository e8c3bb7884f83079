#pragma once
// The window's fonts and theme: fonts rasterised at the interface scale, the
// library's and the theme's sizes and colours at that scale, the font atlas
// in a one-channel texture of its own.
//
// Threads: a UiTheme belongs to the thread that runs the frame loop (and owns
// the Dear ImGui context and the OpenGL context); defaultFontCandidates is a
// plain function.
#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "ui/layout.h"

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

class UiTheme {
public:
    // Fonts rasterised at the interface scale and the theme's sizes at that
    // scale; before the first frame, and again between frames when the scale
    // changes (the font files are read again, the atlas is built anew).
    void setup(float scale, const FontCandidates& candidates);
    // Once the renderer backend has its objects (an OpenGL context is
    // current), and after every setup: puts the font atlas into a one-channel
    // texture of its own in place of the backend's RGBA one (replacing the
    // one of an earlier scale), and frees the atlas's CPU side.
    void uploadFontAtlas();
    // The interface scale the fonts and sizes are set up for.
    const Scaled& scaled() const { return px_; }
    const UiFonts& fonts() const { return fonts_; }

private:
    // `glyphRanges` null: the ranges for names, paths and messages.
    ImFont* loadFirstFont(const std::vector<std::filesystem::path>& candidates, float pixelSize,
                          const ImWchar* glyphRanges = nullptr);

    Scaled px_;
    UiFonts fonts_;
    uint32_t fontTexture_ = 0;
};

}  // namespace ondrel
