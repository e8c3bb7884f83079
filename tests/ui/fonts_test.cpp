// Fonts and theme in a headless Dear ImGui context (no window needed).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "ui/launcher_ui.h"

namespace ondrel {

namespace {

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::filesystem::path kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class Fonts : public ::testing::Test {
protected:
    // Each test gets its own context, so the font atlas and style that setupFontsAndStyle fills
    // start from the library's defaults and nothing carries over to the next test.
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kDejaVu)) << "fonts-dejavu-core is missing";
        ImGui::CreateContext();
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // Dear ImGui names a font loaded from a file after that file and its pixel size, so one string
    // comparison checks both which candidate won and at what size. A font without ConfigData gives
    // an empty string.
    static std::string name(const ImFont* font) { return font->ConfigData ? font->ConfigData->Name : ""; }

    // Candidates that exist nowhere: every role must fall back.
    static FontCandidates nowhere(const TempDir& dir) {
        FontCandidates c;
        c.regular = {dir / "missing-regular.ttf"};
        c.bold = {dir / "missing-bold.ttf"};
        c.title = {dir / "missing-pixel.ttf"};
        return c;
    }
};

TEST_F(Fonts, OwnFontFolderComesFirst) {
    TempDir dir;
    const std::filesystem::path fonts = dir / "fonts";
    std::filesystem::create_directories(fonts);
    // The copies have the same outlines as the system fonts, which SetUp requires to be there too;
    // only the new file names tell which of the two was loaded.
    std::filesystem::copy_file(kDejaVu, fonts / "ui.ttf");
    std::filesystem::copy_file(kDejaVuBold, fonts / "bold.ttf");
    std::filesystem::copy_file(kDejaVuBold, fonts / "pixel.ttf");

    LauncherUi ui{};
    ui.setupFontsAndStyle(1.0f, defaultFontCandidates(fonts));
    EXPECT_EQ(name(ui.fonts().regular), "ui.ttf, 17px");
    EXPECT_EQ(name(ui.fonts().small), "ui.ttf, 14px");
    EXPECT_EQ(name(ui.fonts().bold), "bold.ttf, 24px");
    EXPECT_EQ(name(ui.fonts().title), "pixel.ttf, 40px");
    // Text drawn without pushing a font uses FontDefault, so it has to be the regular role.
    EXPECT_EQ(ImGui::GetIO().FontDefault, ui.fonts().regular);
    EXPECT_TRUE(ImGui::GetIO().Fonts->Build());
}

TEST_F(Fonts, SystemFontsWhenTheFolderIsEmptyAndTitleFallsToBold) {
    TempDir dir;
    LauncherUi ui{};
    ui.setupFontsAndStyle(1.0f, defaultFontCandidates(dir.path()));
    EXPECT_EQ(name(ui.fonts().regular), "DejaVuSans.ttf, 17px");
    EXPECT_EQ(name(ui.fonts().bold), "DejaVuSans-Bold.ttf, 24px");
    // The title is loaded from the bold file at its own 40 pixels; sharing the 24 pixel bold font
    // would give the wrong name here.
    EXPECT_EQ(name(ui.fonts().title), "DejaVuSans-Bold.ttf, 40px");
}

TEST_F(Fonts, NoFontFileAnywhereGivesTheBuiltInFontForEveryRole) {
    TempDir dir;
    LauncherUi ui{};
    ui.setupFontsAndStyle(1.0f, nowhere(dir));
    ASSERT_NE(ui.fonts().regular, nullptr);
    // Only the built-in font's name is searched for, so its pixel size stays open.
    EXPECT_NE(name(ui.fonts().regular).find("ProggyClean"), std::string::npos) << name(ui.fonts().regular);
    // Equal pointers and an atlas of one entry show that the built-in font is added once and
    // shared by the roles, not added again for each.
    EXPECT_EQ(ui.fonts().small, ui.fonts().regular);
    EXPECT_EQ(ui.fonts().bold, ui.fonts().regular);
    EXPECT_EQ(ui.fonts().title, ui.fonts().regular);
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
}

TEST_F(Fonts, UnloadableFileIsSkipped) {
    TempDir dir;
    writeFile(dir / "ui.ttf", "not a font");
    FontCandidates c = nowhere(dir);
    // The first candidate exists but does not parse, so checking for existence is not enough:
    // loading has to fail and go on to the next path. The Build below shows that the rejected file
    // left nothing in the atlas that stops it.
    c.regular = {dir / "ui.ttf", kDejaVu};
    LauncherUi ui{};
    ui.setupFontsAndStyle(1.0f, c);
    EXPECT_EQ(name(ui.fonts().regular), "DejaVuSans.ttf, 17px");
    EXPECT_TRUE(ImGui::GetIO().Fonts->Build());
}

TEST_F(Fonts, InterfaceScaleRasterisesAtTheDrawnSizeAndScalesTheTheme) {
    TempDir dir;
    LauncherUi ui{};
    ui.setupFontsAndStyle(2.0f, defaultFontCandidates(dir.path()));
    // SizePixels is the size asked for, 17 × 2 = 34, and can be read at once; FontSize is checked
    // only after Build has rasterised the atlas.
    EXPECT_FLOAT_EQ(ui.fonts().regular->ConfigData->SizePixels, 34.0f);
    EXPECT_FLOAT_EQ(ui.fonts().title->ConfigData->SizePixels, 80.0f);
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    EXPECT_FLOAT_EQ(ui.fonts().regular->FontSize, 34.0f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f);  // drawn as rasterised, never stretched
    // A reference to the context's own style, so the checks after the second setup read the new
    // values through it.
    const ImGuiStyle& style = ImGui::GetStyle();
    EXPECT_EQ(style.FramePadding.x, 28.0f);
    EXPECT_EQ(style.ItemSpacing.y, 20.0f);
    EXPECT_EQ(style.FrameBorderSize, 4.0f);
    // The theme does not name this value, yet it has to grow with the scale as well.
    EXPECT_EQ(style.ScrollbarSize, 2 * ImGuiStyle().ScrollbarSize);

    // Set up again at another scale: the atlas holds the fonts of that scale only.
    ui.setupFontsAndStyle(1.25f, defaultFontCandidates(dir.path()));
    // Regular, small, bold and title; fonts left from the first setup would raise the count.
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 4);
    EXPECT_FLOAT_EQ(ui.fonts().regular->ConfigData->SizePixels, 21.0f);  // 17 × 1.25, whole pixels
    EXPECT_FLOAT_EQ(ui.fonts().bold->ConfigData->SizePixels, 30.0f);
    // 16.25 becomes 16. Scaling the already doubled padding of 26 again would give about 32, so
    // this also shows that each setup starts from unscaled values.
    EXPECT_EQ(style.FramePadding.y, 16.0f);  // 13 × 1.25 rounded
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
}

TEST_F(Fonts, GlyphRangesCoverCyrillicAndRubleOnly) {
    TempDir dir;
    LauncherUi ui{};
    ui.setupFontsAndStyle(1.0f, defaultFontCandidates(dir.path()));
    ASSERT_TRUE(ImGui::GetIO().Fonts->Build());
    // FindGlyphNoFallback returns null for a missing character instead of the replacement glyph,
    // which would hide the gap.
    for (ImWchar c : {ImWchar(0x0416), ImWchar(0x20BD), ImWchar(0x2026), ImWchar(0x00E9)}) {
        EXPECT_NE(ui.fonts().regular->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    }
    EXPECT_EQ(ui.fonts().regular->FindGlyphNoFallback(0x4E2D), nullptr);  // outside the ranges
    // Names and paths may use any Cyrillic letter; the bold labels only Russian ones.
    EXPECT_NE(ui.fonts().regular->FindGlyphNoFallback(0x0492), nullptr);
    EXPECT_NE(ui.fonts().title->FindGlyphNoFallback(0x0492), nullptr);
    // U+0451 and U+0401 (ё and Ё) lie outside the unbroken run from А to я, so a range covering
    // only that run would miss them.
    for (ImWchar c : {ImWchar(0x0416), ImWchar(0x0451), ImWchar(0x0401), ImWchar(0x2014), ImWchar(0x00AB)}) {
        EXPECT_NE(ui.fonts().bold->FindGlyphNoFallback(c), nullptr) << std::hex << c;
    }
    // The title comes from the same bold file here and has this letter, so the null is due to the
    // narrower range and not to the font.
    EXPECT_EQ(ui.fonts().bold->FindGlyphNoFallback(0x0492), nullptr);
}

TEST_F(Fonts, ThemeAndNoLayoutFile) {
    TempDir dir;
    LauncherUi ui{};
    ui.setupFontsAndStyle(1.0f, nowhere(dir));
    const ImGuiStyle& style = ImGui::GetStyle();
    // A null IniFilename keeps Dear ImGui from reading or writing a window layout file.
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
    EXPECT_EQ(style.WindowPadding.x, 0.0f);
    EXPECT_EQ(style.FramePadding.x, 14.0f);
    EXPECT_EQ(style.FramePadding.y, 13.0f);
    EXPECT_EQ(style.FrameBorderSize, 2.0f);
    EXPECT_EQ(style.ItemSpacing.x, 10.0f);
    EXPECT_FALSE(style.AntiAliasedLines);
    EXPECT_FALSE(style.AntiAliasedFill);
    // Style colours are stored as floats; packing them to 8 bits per channel allows an exact
    // comparison.
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_WindowBg]), IM_COL32(10, 10, 10, 255));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_CheckMark]), IM_COL32(0, 255, 204, 255));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TextSelectedBg]), IM_COL32(255, 0, 85, 153));
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Border]), IM_COL32(52, 59, 71, 255));
    // Values not named keep the library's defaults.
    EXPECT_EQ(style.ScrollbarSize, ImGuiStyle().ScrollbarSize);
}

}  // namespace

}  // namespace ondrel
