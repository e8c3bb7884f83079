#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "ui/asset_dirs.h"
#include "ui/frame_request.h"
#include "ui/launcher_ui.h"
#include "ui/layout.h"
#include "ui/monogram.h"
#include "ui/palette.h"
#include "ui/texts.h"
#include "ui/widgets.h"

namespace ondrel {

namespace {

// The 96x54 grid of the placeholder corridor, mapped onto the art column with
// grid column 48 on the column's middle.
struct Grid {
    float unit;
    float left;

    Grid(float columnWidth, float height) : unit(height / 54.0f), left(columnWidth * 0.5f - 48.0f * unit) {}

    ImVec2 at(float gx, float gy) const { return ImVec2(std::floor(left + gx * unit), std::floor(gy * unit)); }
};

struct GridQuad {
    float x[4];
    float y[4];
    ImU32 colour;
};

struct GridRect {
    float x0, y0, x1, y1;
    ImU32 colour;
};

constexpr ImU32 kWall = palette::rgba(13, 27, 30);
constexpr ImU32 kRib = palette::rgba(28, 58, 61);
constexpr ImU32 kFloorLine = palette::rgba(29, 38, 44);

constexpr GridQuad kCorridor[] = {
    {{0, 36, 36, 0}, {0, 18, 36, 54}, kWall},                        // left wall
    {{96, 60, 60, 96}, {0, 18, 36, 54}, kWall},                      // right wall
    {{0, 96, 60, 36}, {0, 0, 18, 18}, palette::rgba(8, 17, 18)},     // ceiling
    {{0, 96, 60, 36}, {54, 54, 36, 36}, palette::rgba(18, 23, 27)},  // floor
};

// The ribs follow the wall perspective: a rib at grid x A spans 18 - 18B ..
// 36 + 18B with B = (36 - A) / 36 on the left and (A - 59) / 36 on the right.
constexpr GridRect kStructure[] = {
    {36, 18, 60, 36, palette::rgba(2, 16, 15)},  // end wall
    {29, 14.5f, 30, 39.5f, kRib},
    {20, 10, 21, 44, kRib},
    {9, 4.5f, 10, 49.5f, kRib},
    {66, 14.5f, 67, 39.5f, kRib},
    {75, 10, 76, 44, kRib},
    {86, 4.5f, 87, 49.5f, kRib},
    {31, 39, 66, 40, kFloorLine},
    {25, 41, 71, 42, kFloorLine},
    {18, 45, 78, 46, kFloorLine},
    {9, 50, 87, 51, kFloorLine},
};

struct CeilingLight {
    float x0, y0, x1, y1;
    double offset;
};

constexpr CeilingLight kLights[] = {
    {41, 5, 55, 7, 2.3},
    {43, 10, 53, 12, 1.2},
    {44, 14, 52, 15, 0.0},
};

constexpr GridRect kFigure[] = {
    {45, 47, 51, 48, palette::rgba(0, 0, 0, 150)},  // shadow
    {47, 40, 49, 42, palette::text},                // head
    {46, 42, 50, 45, palette::text},                // body
    {46, 45, 47, 47, palette::text},                // legs
    {49, 45, 50, 47, palette::text},
};

void fillGridRect(ImDrawList* dl, const Grid& grid, float x0, float y0, float x1, float y1, ImU32 colour) {
    dl->AddRectFilled(grid.at(x0, y0), grid.at(x1, y1), colour);
}

// Each light blinks twice briefly every kLightPeriod seconds, out of step
// with the others: dim between the first two and the last two of its steps.
constexpr double kLightPeriod = 3.6;
constexpr double kLightSteps[] = {0.07, 0.10, 0.13, 0.16};

int lightAlpha(double t, double offset) {
    const double p = std::fmod(t + offset, kLightPeriod) / kLightPeriod;
    const bool dim = (p > kLightSteps[0] && p < kLightSteps[1]) || (p > kLightSteps[2] && p < kLightSteps[3]);
    return dim ? 51 : 255;
}

// Triangle wave over kDoorPeriod seconds in four steps: 0.5, 0.625, 0.75,
// 0.875 or 1; it steps every eighth of the period.
constexpr double kDoorPeriod = 2.4;

double doorLevel(double t) {
    const double p = std::fmod(t, kDoorPeriod) / kDoorPeriod;
    const double q = std::floor(4.0 * (1.0 - std::fabs(2.0 * p - 1.0))) / 4.0;
    return 0.5 + 0.5 * q;
}

// Seconds from `t` to the next of `steps` (fractions of `period`), never 0.
double untilStep(double t, double period, const double* steps, size_t count) {
    const double at = std::fmod(t, period);
    double next = period - at + steps[0] * period;  // the first step of the next period
    for (size_t i = 0; i < count; ++i) {
        const double step = steps[i] * period;
        if (step > at) next = std::min(next, step - at);
    }
    return next;
}

void drawLogo(ImDrawList* dl, ImVec2 topLeft, float cellSize) {
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            const char cell = kMonogram[row][col];
            if (cell != 'C' && cell != 'P') continue;  // "." lets the header strip show
            const ImVec2 min(topLeft.x + cellSize * static_cast<float>(col),
                             topLeft.y + cellSize * static_cast<float>(row));
            dl->AddRectFilled(min, ImVec2(min.x + cellSize, min.y + cellSize),
                              cell == 'C' ? palette::accent : palette::alert);
        }
    }
}

}  // namespace

double placeholderNextStep(double t) {
    // (Its top, 1 at half the period, lasts an instant: no step of its own.)
    constexpr double kDoorSteps[] = {0.125, 0.25, 0.375, 0.625, 0.75, 0.875};
    double next = untilStep(t, kDoorPeriod, kDoorSteps, std::size(kDoorSteps));
    for (const CeilingLight& light : kLights)
        next = std::min(next, untilStep(t + light.offset, kLightPeriod, kLightSteps, std::size(kLightSteps)));
    return next;
}

void drawPlaceholderScene(ImDrawList* dl, float columnWidth, float height, double t) {
    const Grid grid(columnWidth, height);
    dl->PushClipRect(ImVec2(0, 0), ImVec2(columnWidth, height), true);
    // Only the lights and the door move, and only in steps: a frame is
    // needed at the next one, not at every tick of the animation's pace.
    const double nextStep = placeholderNextStep(t);
    requestAnimationFrame(dl, grid.at(41, 5), grid.at(55, 15), nextStep);
    requestAnimationFrame(dl, grid.at(44, 23), grid.at(52, 36), nextStep);
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(columnWidth, height), palette::rgba(5, 7, 10));

    for (const GridQuad& quad : kCorridor) {
        const ImVec2 points[4] = {grid.at(quad.x[0], quad.y[0]), grid.at(quad.x[1], quad.y[1]),
                                  grid.at(quad.x[2], quad.y[2]), grid.at(quad.x[3], quad.y[3])};
        dl->AddConvexPolyFilled(points, 4, quad.colour);
    }
    for (const GridRect& r : kStructure) fillGridRect(dl, grid, r.x0, r.y0, r.x1, r.y1, r.colour);
    for (const CeilingLight& light : kLights) {
        fillGridRect(dl, grid, light.x0, light.y0, light.x1, light.y1,
                     palette::withAlpha(palette::accent, lightAlpha(t, light.offset)));
    }

    const double k = doorLevel(t);
    fillGridRect(dl, grid, 44, 23, 52, 36, palette::withAlpha(palette::alert, static_cast<int>(0.2 * k * 255.0)));
    fillGridRect(dl, grid, 45, 24, 51, 36, palette::alert);
    fillGridRect(dl, grid, 46, 25, 50, 36, palette::rgba(26, 0, 8));
    fillGridRect(dl, grid, 47, 26, 49, 36, palette::withAlpha(palette::alert, static_cast<int>(k * 255.0)));

    for (const GridRect& r : kFigure) fillGridRect(dl, grid, r.x0, r.y0, r.x1, r.y1, r.colour);
    dl->PopClipRect();
}

void LauncherUi::drawFrame(LauncherCommands& commands, const LauncherView& v, float width, float height) {
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    ImGui::Begin("##root", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImDrawList* dl = ImGui::GetWindowDrawList();

    const Scaled& px = theme_.scaled();
    const UiFonts& fonts = theme_.fonts();
    const float column = px(layout::kArtColumnWidth);
    art_.follow(v.gameSlug, static_cast<int>(column), static_cast<int>(height));
    const Texture& art = art_.texture();
    if (art.glName != 0) {
        const ImageRect r = coverFit(column, height, art.width, art.height);
        dl->PushClipRect(ImVec2(0, 0), ImVec2(column, height), true);
        dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(art.glName)), r.min, r.max, ImVec2(0, 0),
                     ImVec2(1, 1), IM_COL32_WHITE);
        dl->PopClipRect();
    } else {
        drawPlaceholderScene(dl, column, height, ImGui::GetTime());
    }

    // The strip, logo, title and version line sit at fixed distances from the bottom edge.
    const auto fromBottom = [&](ImVec2 at) { return ImVec2(px(at.x), height - px(at.y)); };
    dl->AddRectFilled(ImVec2(0, height - px(layout::kStripHeight)), ImVec2(column, height),
                      palette::rgba(10, 10, 10, 214));
    drawLogo(dl, fromBottom(layout::kLogoFromBottom), px(layout::kLogoCell));

    dl->AddLine(ImVec2(column, 0), ImVec2(column, height), palette::separator, px(layout::kSeparatorWidth));

    const float panelX = px(layout::kPanelX);
    drawMainPanel(commands, v, panelX, width - panelX - px(layout::kPanelRightMargin), height);
    // The title and version after the panel: a screen reader reads the
    // screen first, these lines at the bottom of the art last.
    drawTextAt(dl, fonts.title, fromBottom(layout::kTitleFromBottom), palette::text, brandTitle());
    drawTextAt(dl, fonts.small, fromBottom(layout::kVersionFromBottom), palette::mutedText, brandVersion());
    ImGui::End();

    // A new screen or notice is laid out with the sizes measured in the frame
    // before (whether the column needs its scrollbar, for one): the frames
    // after it settle the layout.
    if (v.state != shownState_ || v.failure != shownFailure_) settleFrames_ = kSettleFrames;
    shownState_ = v.state;
    shownFailure_ = v.failure;
    if (settleFrames_ > 0) {
        --settleFrames_;
        requestFrameAfter(0.0);
    }
    requestInputFrames();
}

void LauncherUi::setupFontsAndStyle(float scale) {
    theme_.setup(scale, defaultFontCandidates(assetDir() / "fonts"));
}

}  // namespace ondrel
