#include <GL/gl.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "ui/art.h"
#include "ui/navigation.h"
#include "ui/palette.h"
#include "ui/theme.h"

// A private copy of the TrueType reader the font atlas uses, only to check a
// file before handing it over: the atlas accepts any bytes when a font is
// added and fails the whole build later, which would leave no text at all.
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <imstb_truetype.h>

namespace ondrel {

namespace {

bool isReadableFont(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (data.empty()) return false;
    const int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
    stbtt_fontinfo info;
    return offset >= 0 && stbtt_InitFont(&info, data.data(), offset) != 0;
}

// The fonts that draw names, paths and messages: Latin-1, Cyrillic,
// punctuation, the ruble sign.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF, 0x0400, 0x052F, 0x2010, 0x2027, 0x20BD, 0x20BD, 0,
};
// The bold font draws only the launcher's own headings and button labels:
// the Russian alphabet is enough of Cyrillic.
const ImWchar kLabelGlyphRanges[] = {
    0x0020, 0x00FF, 0x0401, 0x0401, 0x0410, 0x044F, 0x0451, 0x0451, 0x2010, 0x2027, 0x20BD, 0x20BD, 0,
};

ImVec4 colour(ImU32 c) {
    return ImGui::ColorConvertU32ToFloat4(c);
}

}  // namespace

ImFont* UiTheme::loadFirstFont(const std::vector<std::filesystem::path>& candidates, float pixelSize,
                               const ImWchar* glyphRanges) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (const std::filesystem::path& path : candidates) {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(path, ec);
        if (ec || !std::filesystem::exists(status) || !isReadableFont(path)) continue;
        if (ImFont* font =
                atlas->AddFontFromFileTTF(path.c_str(), pixelSize, nullptr, glyphRanges ? glyphRanges : kGlyphRanges)) {
            return font;
        }
    }
    return nullptr;
}

FontCandidates defaultFontCandidates(const std::filesystem::path& fontDir) {
    FontCandidates c;
    c.regular = {
        fontDir / "ui.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "C:/Windows/Fonts/segoeui.ttf",
        "C:/Windows/Fonts/arial.ttf",
    };
    c.bold = {
        fontDir / "bold.ttf",
        "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
        "C:/Windows/Fonts/segoeuib.ttf",
        "C:/Windows/Fonts/arialbd.ttf",
    };
    c.title = {fontDir / "pixel.ttf"};
    c.title.insert(c.title.end(), c.bold.begin(), c.bold.end());
    return c;
}

void UiTheme::setup(float scale, const FontCandidates& candidates) {
    px_ = Scaled{scale};
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    // Glyphs are rasterised at the size they are drawn: no stretching.
    io.FontGlobalScale = 1.0f;
    // The atlas as tall as its glyphs need, not the next power of two.
    io.Fonts->Clear();
    io.Fonts->Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

    fonts_.regular = loadFirstFont(candidates.regular, px_(layout::kRegularFont));
    fonts_.small = loadFirstFont(candidates.regular, px_(layout::kSmallFont));
    fonts_.bold = loadFirstFont(candidates.bold, px_(layout::kBoldFont), kLabelGlyphRanges);
    fonts_.title = loadFirstFont(candidates.title, px_(layout::kTitleFont));
    if (!fonts_.regular) fonts_.regular = io.Fonts->AddFontDefault();
    if (!fonts_.small) fonts_.small = fonts_.regular;
    if (!fonts_.bold) fonts_.bold = fonts_.regular;
    if (!fonts_.title) fonts_.title = fonts_.bold;
    io.FontDefault = fonts_.regular;

    // The library's own sizes at the scale, then the theme's.
    ImGuiStyle& style = ImGui::GetStyle();
    style = ImGuiStyle();
    style.ScaleAllSizes(scale);
    style.WindowBorderSize = px_(1);
    style.WindowPadding = ImVec2(0, 0);
    style.WindowRounding = 0;
    style.ChildRounding = 0;
    style.PopupRounding = 0;
    style.FramePadding = px_(ImVec2(14, 13));
    style.FrameRounding = 0;
    style.FrameBorderSize = px_(2);
    style.ItemSpacing = px_(ImVec2(10, 10));
    style.GrabRounding = 0;
    style.AntiAliasedLines = false;
    style.AntiAliasedFill = false;

    ImVec4* c = style.Colors;
    c[ImGuiCol_WindowBg] = colour(palette::well);
    c[ImGuiCol_PopupBg] = colour(palette::rgba(17, 19, 23));
    c[ImGuiCol_Text] = colour(palette::text);
    c[ImGuiCol_TextDisabled] = colour(palette::mutedText);
    c[ImGuiCol_Border] = colour(palette::outline);
    c[ImGuiCol_FrameBg] = colour(palette::well);
    c[ImGuiCol_FrameBgHovered] = colour(palette::well);
    c[ImGuiCol_FrameBgActive] = colour(palette::well);
    c[ImGuiCol_CheckMark] = colour(palette::accent);
    c[ImGuiCol_TextSelectedBg] = colour(palette::withAlpha(palette::alert, 153));
    enableNavigation();
}

void UiTheme::uploadFontAtlas() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    deleteTexture(fontTexture_);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsAlpha8(&pixels, &width, &height);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Sampled as white with the glyph coverage as alpha: what the RGBA copy held.
    const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(name)));
    fontTexture_ = name;
    // The glyphs are in place: the font files and the CPU copies of the
    // atlas go (a new scale reads the files again).
    atlas->ClearTexData();
    atlas->ClearInputData();
}

}  // namespace ondrel
