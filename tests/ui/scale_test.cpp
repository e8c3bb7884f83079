// The window at interface scale 2 drawn headless against the same window at
// scale 1: every line of text, every rectangle and every click lands where
// the scale-1 layout puts it, times two; text is rasterised at its drawn
// size; the scale row of the settings panel asks for the chosen scale.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "storage/settings.h"
#include "tests/support/recorded_commands.h"
#include "tests/ui/panel_frame.h"
#include "ui/layout.h"
#include "ui/palette.h"
#include "ui/texts.h"

namespace ondrel {

namespace {

LauncherView screen(LauncherState state) {
    LauncherView v = makeView(state);
    v.pendingBytes = 1610612736;
    v.pendingFiles = 7;
    v.downloadedBytes = 536870912;
    v.speed = 2621440.0;
    v.currentFile = "data/level1.pak";
    v.verifyFraction = 0.5;
    if (state == LauncherState::Error) v.failure = Failure{.kind = FailureKind::ServerStatus, .status = 503};
    return v;
}

// The same window at scale 1 and at `scale`, drawn from the same view at the
// same time, settled.
struct TwoScales {
    explicit TwoScales(float scale) : big(layout::kWindowHeight, layout::kWindowWidth, scale) {}

    void draw(const LauncherView& view, double time = 0.0) {
        for (int i = 0; i < 4; ++i) {
            small.window(commands, view, time);
            big.window(commands, view, time);
        }
    }

    RecordedCommands commands;
    PanelFrame small;
    PanelFrame big;
};

std::vector<DrawnQuad> untextured(const std::vector<DrawnQuad>& quads) {
    std::vector<DrawnQuad> out;
    for (const DrawnQuad& q : quads) {
        if (!q.textured) out.push_back(q);
    }
    return out;
}

TEST(InterfaceScale, EveryScreenAtScaleTwoIsTheScaleOneScreenTwiceOver) {
    for (LauncherState state : {LauncherState::Connecting, LauncherState::Verifying, LauncherState::NeedsDownload,
                                LauncherState::Ready, LauncherState::Downloading, LauncherState::Error}) {
        SCOPED_TRACE(static_cast<int>(state));
        TwoScales frames(2.0f);
        frames.draw(screen(state), 0.7);

        // Text: the same lines, each at twice the place and twice the size.
        ASSERT_FALSE(frames.small.texts().empty());
        ASSERT_EQ(frames.big.texts().size(), frames.small.texts().size());
        for (size_t i = 0; i < frames.small.texts().size(); ++i) {
            const DrawnText& a = frames.small.texts()[i];
            const DrawnText& b = frames.big.texts()[i];
            SCOPED_TRACE(a.text);
            EXPECT_EQ(b.text, a.text);
            EXPECT_EQ(b.colour, a.colour);
            EXPECT_NEAR(b.pos.x, 2 * a.pos.x, 1.5f);
            EXPECT_NEAR(b.pos.y, 2 * a.pos.y, 1.5f);
            EXPECT_EQ(b.size.y, 2 * a.size.y);  // the font's size
            EXPECT_NEAR(b.size.x, 2 * a.size.x, 2.0f);
        }

        // Everything else (columns, strip, logo, placeholder, buttons, bars,
        // borders): the same rectangles in the same order, twice over.
        const std::vector<DrawnQuad> a = untextured(frames.small.allQuads());
        const std::vector<DrawnQuad> b = untextured(frames.big.allQuads());
        ASSERT_EQ(b.size(), a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(b[i].colour, a[i].colour) << i;
            EXPECT_NEAR(b[i].min.x, 2 * a[i].min.x, 1.0f) << i;
            EXPECT_NEAR(b[i].min.y, 2 * a[i].min.y, 1.0f) << i;
            EXPECT_NEAR(b[i].max.x, 2 * a[i].max.x, 1.0f) << i;
            EXPECT_NEAR(b[i].max.y, 2 * a[i].max.y, 1.0f) << i;
        }
    }
}

TEST(InterfaceScale, TheArtColumnsLinesSitWhereTheLayoutPutsThem) {
    for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        const Scaled px{scale};
        PanelFrame frame(layout::kWindowHeight, layout::kWindowWidth, scale);
        RecordedCommands commands;
        frame.window(commands, screen(LauncherState::Ready));
        const float bottom = px(layout::kWindowHeight);
        const DrawnText* title = frame.find("Ondrel Game");
        const DrawnText* version = frame.find("Launcher 1.0");
        ASSERT_NE(title, nullptr);
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(title->pos.x, px(layout::kTitleFromBottom.x));
        EXPECT_EQ(title->pos.y, bottom - px(layout::kTitleFromBottom.y));
        EXPECT_EQ(title->size.y, px(layout::kTitleFont));
        EXPECT_EQ(version->pos.x, px(layout::kVersionFromBottom.x));
        EXPECT_EQ(version->pos.y, bottom - px(layout::kVersionFromBottom.y));
        EXPECT_EQ(version->size.y, px(layout::kSmallFont));
        const DrawnText* footer = frame.find("Сервер: games.example:8443/launcher");
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(footer->pos.x, px(layout::kPanelX));
        EXPECT_EQ(footer->pos.y, bottom - px(layout::kFooterRise));
    }
}

// Rasterised at the drawn size, not stretched: each glyph is drawn exactly
// as tall as its cell in the font atlas, one texel row per pixel, and the
// glyphs of scale 2 are twice as tall as those of scale 1.
TEST(InterfaceScale, TextIsRasterisedAtTheScaledSize) {
    for (const float scale : {1.25f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        TwoScales frames(scale);
        frames.draw(screen(LauncherState::NeedsDownload));
        for (const PanelFrame* frame : {&frames.small, &frames.big}) {
            for (const DrawnText& t : frame->texts()) {
                EXPECT_GT(t.glyphPixels.y, 0.0f) << t.text;
                EXPECT_NEAR(t.glyphPixels.y, t.glyphTexels.y, 0.01f) << t.text;
            }
        }
        for (const char* line : {"Игра ещё не установлена", "Установить", "Ondrel Quest", "Ondrel Game"}) {
            const DrawnText* a = frames.small.find(line);
            const DrawnText* b = frames.big.find(line);
            ASSERT_NE(a, nullptr) << line;
            ASSERT_NE(b, nullptr) << line;
            EXPECT_NEAR(b->glyphPixels.y, scale * a->glyphPixels.y, 2.0f) << line;
        }
    }
}

TEST(InterfaceScale, AClickAtTheScaledPlaceOfAButtonPressesIt) {
    const LauncherView v = screen(LauncherState::NeedsDownload);
    TwoScales frames(2.0f);
    frames.draw(v);
    const DrawnText* label = frames.small.find("Установить");
    ASSERT_NE(label, nullptr);
    const ImVec2 centre(label->pos.x + label->size.x / 2, label->pos.y + label->size.y / 2);
    frames.big.imgui.mouseMove(ImVec2(2 * centre.x, 2 * centre.y));
    frames.big.window(frames.commands, v);
    frames.big.window(frames.commands, v);
    frames.big.imgui.mouseButton(true);
    frames.big.window(frames.commands, v);
    frames.big.imgui.mouseButton(false);
    frames.big.window(frames.commands, v);
    EXPECT_EQ(frames.commands.calls, std::vector<std::string>{"startDownload"});
}

// The settings panel's scale row: the choice in force lit, a click on
// another asks for it, a click on the lit one asks for nothing.
TEST(InterfaceScale, TheSettingsRowAsksForTheChosenScale) {
    struct Case {
        int shown;
        const char* clicked;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {kAutoInterfaceScale, "150 %", {"setInterfaceScale 150"}},
        {150, "Авто", {"setInterfaceScale 0"}},
        {200, "100 %", {"setInterfaceScale 100"}},
        {125, "125 %", {}},
        {kAutoInterfaceScale, "Авто", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked);
        PanelFrame panel;
        RecordedCommands commands;
        LauncherView v = makeView(LauncherState::Ready);
        v.interfaceScale = c.shown;
        panel.frame(commands, v);
        ASSERT_TRUE(panel.clickText(commands, v, "Настройки"));
        panel.frame(commands, v);
        const DrawnText* lit = panel.find(interfaceScaleChoice(c.shown));
        ASSERT_NE(lit, nullptr);
        EXPECT_EQ(lit->colour, palette::accentInk);
        ASSERT_TRUE(panel.clickText(commands, v, c.clicked));
        EXPECT_EQ(commands.calls, c.calls);
    }
}

}  // namespace

}  // namespace ondrel
