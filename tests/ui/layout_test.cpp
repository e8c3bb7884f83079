#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "tests/support/imgui_headless.h"
#include "tests/support/recorded_commands.h"
#include "ui/launcher_ui.h"
#include "ui/monogram.h"
#include "ui/palette.h"

namespace ondrel {

namespace {

bool isGlyph(const DrawnQuad& q) {
    return q.textured;
}

size_t indexOf(const std::vector<DrawnQuad>& quads, const DrawnQuad& target) {
    for (size_t i = 0; i < quads.size(); ++i) {
        const DrawnQuad& q = quads[i];
        if (q.colour == target.colour && q.min.x == target.min.x && q.min.y == target.min.y &&
            q.max.x == target.max.x && q.max.y == target.max.y && q.textured == target.textured) {
            return i;
        }
    }
    return quads.size();
}

// ---------------------------------------------------------------- cover fit

TEST(CoverFit, CoversTheColumnCentredAndClipsTheRest) {
    struct Case {
        int w, h;
        ImVec2 min, max;
    };
    const Case cases[] = {
        {1000, 500, ImVec2(-420, 0), ImVec2(780, 600)},    // scaled 1.2, middle 360 pixels shown
        {100, 1000, ImVec2(0, -1500), ImVec2(360, 2100)},  // scaled 3.6
        {360, 600, ImVec2(0, 0), ImVec2(360, 600)},        // exact fit
        {36, 60, ImVec2(0, 0), ImVec2(360, 600)},          // small images grow
        {0, 600, ImVec2(0, 0), ImVec2(360, 600)},          // no size: stretched
        {360, -1, ImVec2(0, 0), ImVec2(360, 600)},
    };
    for (const Case& c : cases) {
        const ImageRect r = coverFit(360, 600, c.w, c.h);
        EXPECT_FLOAT_EQ(r.min.x, c.min.x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.min.y, c.min.y) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.max.x, c.max.x) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.max.y, c.max.y) << c.w << "x" << c.h;
    }
}

// ---------------------------------------------------------------- placeholder

std::vector<DrawnQuad> scene(ImGuiHeadless& ui, float height, double t) {
    return ui.frame([&] { drawPlaceholderScene(ImGui::GetWindowDrawList(), 360, height, t); });
}

// Grid rectangle (gx0, gy0)..(gx1, gy1) at H = 54, where a unit is one pixel
// and the grid starts at x = 132.
DrawnQuad sceneRect(const std::vector<DrawnQuad>& quads, float gx0, float gy0, float gx1, float gy1) {
    const std::vector<DrawnQuad> found =
        quadsAt(quads, ImVec2(132 + gx0, std::floor(gy0)), ImVec2(132 + gx1, std::floor(gy1)));
    EXPECT_EQ(found.size(), 1u) << gx0 << "," << gy0;
    return found.empty() ? DrawnQuad{} : found.front();
}

TEST(Placeholder, GridAtHeight54) {
    ImGuiHeadless ui;
    const std::vector<DrawnQuad> quads = scene(ui, 54, 0.0);
    // Background, four walls, eleven structure pieces, three lights, four
    // door pieces, five figure pieces, all clipped to the column.
    ASSERT_EQ(quads.size(), 1u + 28u);  // the window's own background comes first
    for (size_t i = 1; i < quads.size(); ++i) {
        EXPECT_EQ(quads[i].clip.x, 0);
        EXPECT_EQ(quads[i].clip.y, 0);
        EXPECT_EQ(quads[i].clip.z, 360);
        EXPECT_EQ(quads[i].clip.w, 54);
    }
    EXPECT_EQ(quads[1].colour, palette::rgba(5, 7, 10));
    EXPECT_EQ(quads[1].min.x, 0);
    EXPECT_EQ(quads[1].max.x, 360);
    EXPECT_EQ(quads[1].max.y, 54);

    // Left wall: (0,0) (36,18) (36,36) (0,54), in that order, from x = 132.
    const DrawnQuad& wall = quads[2];
    EXPECT_EQ(wall.colour, palette::rgba(13, 27, 30));
    const ImVec2 expected[4] = {{132, 0}, {168, 18}, {168, 36}, {132, 54}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(wall.points[i].x, expected[i].x) << i;
        EXPECT_EQ(wall.points[i].y, expected[i].y) << i;
    }
    EXPECT_EQ(quads[3].points[0].x, 132 + 96);              // right wall
    EXPECT_EQ(quads[4].colour, palette::rgba(8, 17, 18));   // ceiling
    EXPECT_EQ(quads[5].colour, palette::rgba(18, 23, 27));  // floor
    EXPECT_EQ(quads[5].points[0].y, 54);

    EXPECT_EQ(sceneRect(quads, 36, 18, 60, 36).colour, palette::rgba(2, 16, 15));  // end wall
    // Ribs follow the perspective; half units are floored.
    EXPECT_EQ(sceneRect(quads, 29, 14.5f, 30, 39.5f).colour, palette::rgba(28, 58, 61));
    EXPECT_EQ(sceneRect(quads, 86, 4.5f, 87, 49.5f).colour, palette::rgba(28, 58, 61));
    EXPECT_EQ(sceneRect(quads, 9, 50, 87, 51).colour, palette::rgba(29, 38, 44));     // nearest floor line
    EXPECT_EQ(sceneRect(quads, 45, 24, 51, 36).colour, palette::alert);               // door frame
    EXPECT_EQ(sceneRect(quads, 46, 25, 50, 36).colour, palette::rgba(26, 0, 8));      // door opening
    EXPECT_EQ(sceneRect(quads, 45, 47, 51, 48).colour, palette::rgba(0, 0, 0, 150));  // figure shadow
    EXPECT_EQ(sceneRect(quads, 47, 40, 49, 42).colour, palette::text);                // head
    EXPECT_EQ(sceneRect(quads, 46, 45, 47, 47).colour, palette::text);                // legs
    EXPECT_EQ(sceneRect(quads, 49, 45, 50, 47).colour, palette::text);
    // The figure stands in front of the door: drawn after it.
    EXPECT_GT(indexOf(quads, sceneRect(quads, 46, 42, 50, 45)), indexOf(quads, sceneRect(quads, 47, 26, 49, 36)));
}

TEST(Placeholder, GridAtHeight600) {
    ImGuiHeadless ui;
    const std::vector<DrawnQuad> quads = scene(ui, 600, 0.0);
    ASSERT_EQ(quads.size(), 29u);
    EXPECT_EQ(quads[1].max.y, 600);
    EXPECT_EQ(quads[2].points[0].x, -354);  // the left wall starts outside the column
    EXPECT_EQ(quads[2].clip.z, 360);
    EXPECT_EQ(quads[2].clip.w, 600);
    EXPECT_EQ(quadsAt(quads, ImVec2(46, 200), ImVec2(313, 400)).size(), 1u);  // end wall
    // Door frame (45,24)..(51,36): unit 11.11, each corner floored.
    EXPECT_EQ(quadsAt(quads, ImVec2(146, 266), ImVec2(213, 400)).size(), 1u);
}

struct SceneAlphas {
    int lights[3];
    int glow;
    int core;
};

SceneAlphas alphasAt(ImGuiHeadless& ui, double t) {
    const std::vector<DrawnQuad> quads = scene(ui, 54, t);
    SceneAlphas a{};
    const float lights[3][4] = {{41, 5, 55, 7}, {43, 10, 53, 12}, {44, 14, 52, 15}};
    for (int i = 0; i < 3; ++i) {
        const DrawnQuad q = sceneRect(quads, lights[i][0], lights[i][1], lights[i][2], lights[i][3]);
        EXPECT_EQ(q.colour | IM_COL32_A_MASK, palette::accent);
        a.lights[i] = static_cast<int>(q.colour >> IM_COL32_A_SHIFT);
    }
    const DrawnQuad glow = sceneRect(quads, 44, 23, 52, 36);
    const DrawnQuad core = sceneRect(quads, 47, 26, 49, 36);
    EXPECT_EQ(glow.colour | IM_COL32_A_MASK, palette::alert);
    EXPECT_EQ(core.colour | IM_COL32_A_MASK, palette::alert);
    a.glow = static_cast<int>(glow.colour >> IM_COL32_A_SHIFT);
    a.core = static_cast<int>(core.colour >> IM_COL32_A_SHIFT);
    return a;
}

TEST(Placeholder, LightsFlickerAndTheDoorPulses) {
    ImGuiHeadless ui;
    struct Case {
        double t;
        SceneAlphas expected;
    };
    const Case cases[] = {
        {0.0, {{255, 255, 255}, 25, 127}},
        {1.2, {{255, 255, 255}, 51, 255}},  // the top of the pulse
        {0.45, {{255, 255, 255}, 31, 159}},
        {0.75, {{255, 255, 255}, 38, 191}},
        {1.05, {{255, 255, 255}, 44, 223}},
        {1.35, {{255, 255, 255}, 44, 223}},  // and down again
        {2.25, {{255, 255, 255}, 25, 127}},
        // Each light blinks twice per 3.6 s, the three out of step.
        {0.31, {{255, 255, 51}, 31, 159}},
        {0.4, {{255, 255, 255}, 31, 159}},
        {0.378, {{255, 255, 255}, 31, 159}},  // p = 0.105: just after the first blink
        {0.5, {{255, 255, 51}, 31, 159}},
        {1.6, {{51, 255, 255}, 38, 191}},
        {2.71, {{255, 51, 255}, 31, 159}},
    };
    for (const Case& c : cases) {
        const SceneAlphas a = alphasAt(ui, c.t);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(a.lights[i], c.expected.lights[i]) << "t " << c.t << " light " << i;
        EXPECT_EQ(a.glow, c.expected.glow) << "t " << c.t;
        EXPECT_EQ(a.core, c.expected.core) << "t " << c.t;
    }
}

// The scene moves only in steps: it looks the same from any moment until the
// next step placeholderNextStep names, and different just after it, so the
// window needs a frame at each step instead of twenty a second.
TEST(Placeholder, StaysStillUntilItsNextStep) {
    ImGuiHeadless ui;
    const auto same = [](const SceneAlphas& a, const SceneAlphas& b) {
        return std::equal(a.lights, a.lights + 3, b.lights) && a.glow == b.glow && a.core == b.core;
    };
    for (double t = 0.0; t < 7.2; t += 0.0371) {
        const double step = placeholderNextStep(t);
        ASSERT_GT(step, 0.0) << "t " << t;
        const SceneAlphas now = alphasAt(ui, t);
        for (const double within : {step * 0.25, step * 0.5, step * 0.75, step - 1e-4})
            EXPECT_TRUE(same(alphasAt(ui, t + within), now)) << "t " << t << " + " << within << " of " << step;
        EXPECT_FALSE(same(alphasAt(ui, t + step + 1e-4), now)) << "t " << t << ": nothing changed at " << step;
    }
}

// ---------------------------------------------------------------- the frame

TEST(DrawFrame, ArtColumnHeaderAndSeparatorWithoutArt) {
    RecordedCommands commands;
    ImGuiHeadless ui;
    LauncherUi launcherUi;
    launcherUi.setupFontsAndStyle(1.0f);
    const float H = 600;
    const std::vector<DrawnQuad> quads =
        ui.bareFrame([&] { launcherUi.drawFrame(commands, LauncherView{}, 980, H); }, 0.0);

    // No art file beside the test program: the placeholder.
    EXPECT_EQ(launcherUi.art().key(), "none");
    EXPECT_EQ(launcherUi.art().texture().glName, 0u);
    const std::vector<DrawnQuad> fill =
        quadsAt(quadsOfColour(quads, palette::rgba(5, 7, 10)), ImVec2(0, 0), ImVec2(360, H));
    ASSERT_EQ(fill.size(), 1u);
    const size_t background = indexOf(quads, fill[0]);

    const std::vector<DrawnQuad> strip =
        quadsAt(quadsOfColour(quads, palette::rgba(10, 10, 10, 214)), ImVec2(0, H - 118), ImVec2(360, H));
    ASSERT_EQ(strip.size(), 1u);
    const size_t stripAt = indexOf(quads, strip[0]);
    EXPECT_GT(stripAt, background);

    // The logo: every "C" cell accent, every "P" cell alert, 3 pixels each,
    // nothing on "." cells, all over the strip.
    size_t lastLogo = 0;
    for (int row = 0; row < 8; ++row) {
        for (int col = 0; col < 8; ++col) {
            const ImVec2 min(28.0f + 3.0f * static_cast<float>(col), H - 98 + 3.0f * static_cast<float>(row));
            const std::vector<DrawnQuad> cell = quadsAt(quads, min, ImVec2(min.x + 3, min.y + 3));
            const char c = kMonogram[row][col];
            if (c == '.') {
                EXPECT_TRUE(cell.empty()) << row << "," << col;
                continue;
            }
            ASSERT_EQ(cell.size(), 1u) << row << "," << col;
            EXPECT_EQ(cell[0].colour, c == 'C' ? palette::accent : palette::alert) << row << "," << col;
            const size_t at = indexOf(quads, cell[0]);
            EXPECT_GT(at, stripAt);
            lastLogo = std::max(lastLogo, at);
        }
    }

    // Title and version in the left column, in their colours, after the logo.
    std::vector<DrawnQuad> title, version;
    for (const DrawnQuad& q : quads) {
        if (!isGlyph(q) || q.max.x > 360) continue;
        if (q.colour == palette::text) title.push_back(q);
        if (q.colour == palette::mutedText) version.push_back(q);
    }
    ASSERT_EQ(title.size(), 10u);    // "Ondrel Game" without its space
    ASSERT_EQ(version.size(), 11u);  // "Launcher 1.0" without its space
    for (const DrawnQuad& g : title) {
        EXPECT_GE(g.min.x, 60);
        EXPECT_GE(g.min.y, H - 104);
        EXPECT_LE(g.max.y, H - 104 + 48);
        EXPECT_GT(indexOf(quads, g), lastLogo);
    }
    for (const DrawnQuad& g : version) {
        EXPECT_GE(g.min.x, 30);
        EXPECT_GE(g.min.y, H - 52);
        EXPECT_LE(g.max.y, H - 52 + 18);
    }
    EXPECT_GT(title[0].max.y - title[0].min.y, version[0].max.y - version[0].min.y);  // title font is larger

    // The separator: 2 pixels on x = 360 down the whole height, drawn over
    // the art column's strip and logo.
    std::vector<DrawnQuad> separator;
    for (const DrawnQuad& q : quadsOfColour(quads, palette::separator)) {
        if (q.min.x < 380) separator.push_back(q);
    }
    ASSERT_EQ(separator.size(), 1u);
    EXPECT_NEAR(separator[0].max.x - separator[0].min.x, 2.0f, 0.01f);
    EXPECT_LE(separator[0].min.x, 360);
    EXPECT_GE(separator[0].max.x, 361);
    EXPECT_LE(separator[0].min.y, 1);
    EXPECT_GE(separator[0].max.y, H);
    EXPECT_GT(indexOf(quads, separator[0]), lastLogo);
}

TEST(DrawFrame, ArtIsChosenOnlyWhenTheSlugChanges) {
    RecordedCommands commands;
    ImGuiHeadless ui;
    LauncherUi launcherUi;
    LauncherView view;
    auto draw = [&] { ui.bareFrame([&] { launcherUi.drawFrame(commands, view, 980, 600); }); };
    draw();
    EXPECT_EQ(launcherUi.art().slug(), "");
    EXPECT_EQ(launcherUi.art().key(), "none");
    // Art taken from elsewhere survives frames with the same slug: nothing
    // is looked up again.
    launcherUi.art().adopt("", Texture{}, 360, 600);
    draw();
    EXPECT_EQ(launcherUi.art().key(), "adopted");
    view.gameSlug = "demo";  // the first manifest arrived
    draw();
    EXPECT_EQ(launcherUi.art().slug(), "demo");
    EXPECT_EQ(launcherUi.art().key(), "none");  // no games/demo.png and no art.png here
}

}  // namespace

}  // namespace ondrel
