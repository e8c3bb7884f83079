/*
 * Draws the progress bar, button, spinner and notice in headless ImGui frames and checks the
 * geometry that comes out, to the pixel, at scale 1. A frame returns its quads, and the helpers
 * pick them out by colour, by position or by being textured, then compare them with offsets from
 * kOrigin. Mouse and key changes are made between frames and take effect in the frames after them,
 * so the order of input calls and frames is part of what the button tests check. The palette
 * colours serve as labels for the parts of a widget, which is why a test can tell a shadow from a
 * face.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/imgui_headless.h"
#include "ui/navigation.h"
#include "ui/palette.h"
#include "ui/widgets.h"

namespace ondrel {

namespace {

constexpr ImVec2 kOrigin(404, 100);  // where the main panel puts its widgets
constexpr Scaled kScale1{1.0f};

ImVec2 add(ImVec2 a, ImVec2 b) {
    return ImVec2(a.x + b.x, a.y + b.y);
}

// Letters are drawn from the font texture, so the textured quads are the text and the plain ones
// are the shapes.
std::vector<DrawnQuad> glyphs(const std::vector<DrawnQuad>& quads) {
    std::vector<DrawnQuad> out;
    for (const DrawnQuad& q : quads) {
        if (q.textured) out.push_back(q);
    }
    return out;
}

// ---------------------------------------------------------------- progress bar

std::vector<DrawnQuad> drawBar(ImGuiHeadless& ui, float fraction, ImVec2 size) {
    return ui.frame([&] {
        ImGui::SetCursorScreenPos(kOrigin);
        drawProgressBar(kScale1, fraction, size);
    });
}

// A lit segment is 8 pixels wide with a 3-pixel gap, inside a 6-pixel margin. The bar holds 47 of
// them, so 0.05 gives 2.35 and lights 2. Fractions outside 0 to 1 are clamped: 7.0 lights all 47
// and -1.0 none.
TEST(ProgressBar, SegmentsOfA532PixelBar) {
    ImGuiHeadless ui;
    const ImVec2 size(532, 28);
    struct Case {
        float fraction;
        size_t lit;
    };
    // 0.5 gives 23.5 segments, taken away from zero.
    const Case cases[] = {{0.05f, 2}, {0.5f, 24}, {1.0f, 47}, {7.0f, 47}, {0.0f, 0}, {-1.0f, 0}};
    for (const Case& c : cases) {
        const std::vector<DrawnQuad> segments = quadsOfColour(drawBar(ui, c.fraction, size), palette::accent);
        // ASSERT, because the position checks below mean little once the count is wrong.
        ASSERT_EQ(segments.size(), c.lit) << c.fraction;
        for (size_t i = 0; i < segments.size(); ++i) {
            // For the 47th segment this is 6 + 11 * 46 = 512 from the left, and it ends at 520.
            // All these coordinates are small whole numbers, which a float holds exactly, so
            // EXPECT_EQ needs no tolerance.
            const float x = kOrigin.x + 6.0f + 11.0f * static_cast<float>(i);
            EXPECT_EQ(segments[i].min.x, x) << c.fraction << " segment " << i;
            EXPECT_EQ(segments[i].max.x, x + 8.0f);
            EXPECT_EQ(segments[i].min.y, kOrigin.y + 6.0f);
            EXPECT_EQ(segments[i].max.y, kOrigin.y + size.y - 6.0f);
        }
    }
    // Full: the last segment ends 12 pixels before the right border.
    const std::vector<DrawnQuad> full = quadsOfColour(drawBar(ui, 1.0f, size), palette::accent);
    EXPECT_EQ(full.back().max.x, kOrigin.x + size.x - 12.0f);
}

// The 532-pixel bar cannot tell this rounding from rounding to even, since 23.5 becomes 24 either
// way. Here 2.5 and 0.5 would become 2 and 0 under rounding to even, instead of 3 and 1.
TEST(ProgressBar, HalfSegmentsRoundAwayFromZero) {
    ImGuiHeadless ui;
    // 119 pixels hold 10 segments: a quarter is 2.5 segments, shown as 3.
    EXPECT_EQ(quadsOfColour(drawBar(ui, 0.25f, ImVec2(119, 20)), palette::accent).size(), 3u);
    // 0.05 of 10 segments is 0.5, which already lights one.
    EXPECT_EQ(quadsOfColour(drawBar(ui, 0.05f, ImVec2(119, 20)), palette::accent).size(), 1u);
}

TEST(ProgressBar, WellOutlineAndLayout) {
    ImGuiHeadless ui;
    ImVec2 after;
    const std::vector<DrawnQuad> quads = ui.frame([&] {
        ImGui::SetCursorScreenPos(kOrigin);
        drawProgressBar(kScale1, 0.5f, ImVec2(200, 20));
        // Read inside the frame, while the window the bar was drawn in is still the current one.
        after = ImGui::GetCursorScreenPos();
    });
    // The well fills the whole bar: kOrigin is (404, 100), and a size of 200 by 20 ends at (604,
    // 120).
    EXPECT_EQ(quadsAt(quadsOfColour(quads, palette::well), kOrigin, ImVec2(604, 120)).size(), 1u);
    EXPECT_FALSE(quadsOfColour(quads, palette::outline).empty());
    EXPECT_EQ(after.y, kOrigin.y + 20.0f + 10.0f);  // item spacing below the bar
}

// Two segments need 6 + 8 + 3 + 8 + 6 = 31 pixels, so 30 has room for one. Below that the count
// stays at one, even at width 0, so a full bar still shows something.
TEST(ProgressBar, NarrowBarsKeepOneSegment) {
    ImGuiHeadless ui;
    struct Case {
        float width;
        size_t segments;
    };
    const Case cases[] = {{31, 2}, {30, 1}, {12, 1}, {5, 1}, {0, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(quadsOfColour(drawBar(ui, 1.0f, ImVec2(c.width, 20)), palette::accent).size(), c.segments) << c.width;
    }
}

// ---------------------------------------------------------------- buttons

constexpr ImVec2 kButtonSize(220, 52);
// Half of kButtonSize, which puts the mouse at (514, 126) on the screen.
const ImVec2 kButtonCentre = add(kOrigin, ImVec2(110, 26));

// What one frame with the button gave: its shapes, whether it reported a click, and the mouse
// cursor it asked for.
struct ButtonFrame {
    std::vector<DrawnQuad> quads;
    bool clicked = false;
    ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
};

// Draws the button with the same ID in the same place on each call, because ImGui follows a press
// from one frame to the next by the ID. The cursor is read before the frame ends, as ImGui sets it
// back to the arrow when a new frame starts.
ButtonFrame buttonFrame(ImGuiHeadless& ui, bool primary, bool enabled) {
    ButtonFrame f;
    f.quads = ui.frame([&] {
        ImGui::SetCursorScreenPos(kOrigin);
        f.clicked = drawButton(kScale1, "##button", "Играть", primary, enabled, nullptr, kButtonSize);
        f.cursor = ImGui::GetMouseCursor();
    });
    return f;
}

// The single untextured quad of a colour; fails the test when there is not
// exactly one.
DrawnQuad onlyQuad(const std::vector<DrawnQuad>& quads, ImU32 colour) {
    const std::vector<DrawnQuad> found = quadsOfColour(quads, colour);
    EXPECT_EQ(found.size(), 1u) << std::hex << colour;
    // With no match a default quad is returned, so the caller's own checks can still run without
    // touching an empty vector.
    return found.empty() ? DrawnQuad{} : found.front();
}

// The offset is counted from kOrigin, where the widgets are drawn; a negative one means the shape
// reaches out to the left or above.
void expectRect(const DrawnQuad& q, ImVec2 offset, ImVec2 size) {
    EXPECT_EQ(q.min.x, kOrigin.x + offset.x);
    EXPECT_EQ(q.min.y, kOrigin.y + offset.y);
    EXPECT_EQ(q.max.x, kOrigin.x + offset.x + size.x);
    EXPECT_EQ(q.max.y, kOrigin.y + offset.y + size.y);
}

// Follows one button through idle, hover, press and release. On hover the face moves to -1 and the
// shadow to 4, which widens the gap between them from 3 to 5 pixels; when pressed both lie at 2,
// so the face covers its shadow.
TEST(Button, PrimaryLiftsOnHoverAndSinksOntoItsShadowWhenPressed) {
    ImGuiHeadless ui;
    // The mouse starts away from the button, so the button does not appear under the cursor and
    // the 0.3 s in which it would ignore clicks does not apply.
    ui.mouseMove(ImVec2(10, 10));
    ui.warmUp();

    ButtonFrame idle = buttonFrame(ui, true, true);
    expectRect(onlyQuad(idle.quads, palette::accentShadow), ImVec2(3, 3), kButtonSize);
    expectRect(onlyQuad(idle.quads, palette::accent), ImVec2(0, 0), kButtonSize);
    EXPECT_NE(idle.cursor, ImGuiMouseCursor_Hand);

    ui.mouseMove(kButtonCentre);
    ButtonFrame hovered = buttonFrame(ui, true, true);
    expectRect(onlyQuad(hovered.quads, palette::accentShadow), ImVec2(4, 4), kButtonSize);
    expectRect(onlyQuad(hovered.quads, palette::accentHover), ImVec2(-1, -1), kButtonSize);
    EXPECT_EQ(hovered.cursor, ImGuiMouseCursor_Hand);
    EXPECT_FALSE(hovered.clicked);

    ui.mouseButton(true);
    ButtonFrame pressed = buttonFrame(ui, true, true);
    expectRect(onlyQuad(pressed.quads, palette::accentShadow), ImVec2(2, 2), kButtonSize);
    expectRect(onlyQuad(pressed.quads, palette::accentHover), ImVec2(2, 2), kButtonSize);
    // Pressing the mouse is not yet a click; it is reported in the frame that sees the release
    // over the button.
    EXPECT_FALSE(pressed.clicked);
    for (const DrawnQuad& g : glyphs(pressed.quads)) EXPECT_EQ(g.colour, palette::accentInk);
    EXPECT_FALSE(glyphs(pressed.quads).empty());

    ui.mouseButton(false);
    EXPECT_TRUE(buttonFrame(ui, true, true).clicked);
    EXPECT_FALSE(buttonFrame(ui, true, true).clicked);  // only in the frame of the click
}

// Runs a full press and release on a disabled button, in both styles, and checks the four frames
// alike: no click, no hand cursor, and the idle position throughout.
TEST(Button, DisabledNeverClicksAndIsDrawnAtAlpha114) {
    ImGuiHeadless ui;
    ui.mouseMove(kButtonCentre);
    ui.warmUp();
    for (const bool primary : {true, false}) {
        std::vector<ButtonFrame> frames;
        frames.push_back(buttonFrame(ui, primary, false));
        ui.mouseButton(true);
        frames.push_back(buttonFrame(ui, primary, false));
        ui.mouseButton(false);
        frames.push_back(buttonFrame(ui, primary, false));
        frames.push_back(buttonFrame(ui, primary, false));
        for (const ButtonFrame& f : frames) {
            EXPECT_FALSE(f.clicked) << primary;
            EXPECT_NE(f.cursor, ImGuiMouseCursor_Hand) << primary;
            // Neither lifted nor sunk while the mouse is on it and pressed.
            if (primary) {
                expectRect(onlyQuad(f.quads, palette::withAlpha(palette::accentShadow, 114)), ImVec2(3, 3),
                           kButtonSize);
                expectRect(onlyQuad(f.quads, palette::withAlpha(palette::accent, 114)), ImVec2(0, 0), kButtonSize);
            } else {
                // The secondary style has an outline of four sides instead of a shadow and a face,
                // and must not take on the accent colour that hover gives an enabled one.
                EXPECT_EQ(quadsOfColour(f.quads, palette::withAlpha(palette::outline, 114)).size(), 4u);
                EXPECT_TRUE(quadsOfColour(f.quads, palette::accent).empty());
            }
            const ImU32 label = palette::withAlpha(primary ? palette::accentInk : palette::text, 114);
            ASSERT_FALSE(glyphs(f.quads).empty());
            for (const DrawnQuad& g : glyphs(f.quads)) EXPECT_EQ(g.colour, label);
        }
    }
    // The same press sequence on an enabled button does click, once it has
    // stood under the cursor for 0.3 s (20 frames of 1/60 s).
    for (int i = 0; i < 20; ++i) buttonFrame(ui, true, true);
    ui.mouseButton(true);
    buttonFrame(ui, true, true);
    ui.mouseButton(false);
    EXPECT_TRUE(buttonFrame(ui, true, true).clicked);
}

// A button that appears under the cursor ignores clicks for 0.3 s: "Играть"
// taking the place of "Пауза" must not take the click meant for the pause.
// One appearing away from the cursor clicks at once.
TEST(Button, NewButtonUnderTheCursorIgnoresClicksFor300Milliseconds) {
    struct Case {
        const char* name;
        ImVec2 mouseWhenItAppears;
        double pressAfter;  // seconds after the button first appears
        bool clicks;
    };
    const Case cases[] = {
        {"under the cursor, at once", kButtonCentre, 0.05, false},
        {"under the cursor, after 0.25 s", kButtonCentre, 0.25, false},
        {"under the cursor, after 0.35 s", kButtonCentre, 0.35, true},
        {"away from the cursor, at once", ImVec2(10, 10), 0.05, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiHeadless ui;
        ui.mouseMove(c.mouseWhenItAppears);
        ui.warmUp();
        // Frame times are given by hand, so the waiting is exact and does not depend on how fast
        // the test runs.
        double t = 1.0;
        bool before = false;  // the pause button that stood there first
        ui.frame(
            [&] {
                ImGui::SetCursorScreenPos(kOrigin);
                before = drawButton(kScale1, "##cancel", "Пауза", false, true, nullptr, kButtonSize);
            },
            t);
        EXPECT_FALSE(before);
        bool clicked = false;
        // Draws the new button under another ID at the old one's place and remembers a click from
        // whichever frame reports it.
        auto play = [&](double at) {
            ui.frame(
                [&] {
                    ImGui::SetCursorScreenPos(kOrigin);
                    clicked = clicked || drawButton(kScale1, "##play", "Играть", true, true, nullptr, kButtonSize);
                },
                at);
        };
        // The button appears at 1.02 and the frames go on in steps of 0.02. For a pressAfter of
        // 0.25 the last waiting frame is 1.26, the press comes at 1.28 and the release at 1.30,
        // which is 0.28 after it appeared and still too early. For 0.35 the press comes at 1.38,
        // or 0.36 after, and counts.
        const double appeared = t += 0.02;
        play(appeared);
        // Changes nothing for the first three cases. In the last one the mouse comes to the button
        // only after its first frame, so the button did not appear under it and an early click
        // must count.
        ui.mouseMove(kButtonCentre);
        while (t + 0.02 < appeared + c.pressAfter) play(t += 0.02);
        ui.mouseButton(true);
        play(t += 0.02);
        ui.mouseButton(false);
        play(t += 0.02);
        play(t += 0.02);
        EXPECT_EQ(clicked, c.clicks);
    }
}

// The secondary style shows hover by colour: the outline goes from the outline colour to accent, a
// faint accent fill appears, and the label follows.
TEST(Button, SecondaryOutlineTurnsAccentOnHover) {
    ImGuiHeadless ui;
    ui.mouseMove(ImVec2(10, 10));
    ui.warmUp();
    ButtonFrame idle = buttonFrame(ui, false, true);
    const std::vector<DrawnQuad> border = quadsOfColour(idle.quads, palette::outline);
    ASSERT_EQ(border.size(), 4u);  // four 2-pixel sides
    for (const DrawnQuad& side : border) {
        // The border may reach 1 pixel past the face, half of its 2-pixel width.
        EXPECT_GE(side.min.x, kOrigin.x - 1);
        EXPECT_LE(side.max.x, kOrigin.x + kButtonSize.x + 1);
        // The shorter side of the quad is the stroke's thickness, whether the side runs across or
        // down.
        const float thickness = std::min(side.max.x - side.min.x, side.max.y - side.min.y);
        EXPECT_NEAR(thickness, 2.0f, 0.01f);
    }
    for (const DrawnQuad& g : glyphs(idle.quads)) EXPECT_EQ(g.colour, palette::text);

    ui.mouseMove(kButtonCentre);
    ButtonFrame hovered = buttonFrame(ui, false, true);
    expectRect(onlyQuad(hovered.quads, palette::withAlpha(palette::accent, 17)), ImVec2(-1, -1), kButtonSize);
    // The fill is accent at alpha 17, which is another colour value, so these four are the border
    // sides alone.
    EXPECT_EQ(quadsOfColour(hovered.quads, palette::accent).size(), 4u);
    EXPECT_TRUE(quadsOfColour(hovered.quads, palette::outline).empty());
    for (const DrawnQuad& g : glyphs(hovered.quads)) EXPECT_EQ(g.colour, palette::accent);
}

// The ring shows after a key and stays until the mouse clicks again.
TEST(Button, FocusRingAfterKeyboardInputUntilAMouseClick) {
    for (const bool enabled : {true, false}) {
        ImGuiHeadless ui;
        enableNavigation();
        ui.mouseMove(kButtonCentre);
        ui.warmUp();
        // A click gives the button keyboard focus, enabled or not.
        ui.mouseButton(true);
        buttonFrame(ui, false, enabled);
        ui.mouseButton(false);
        // Takes the mouse off the button before the release, because a hovered secondary button
        // draws its outline in accent and would be counted as a ring.
        ui.mouseMove(ImVec2(10, 10));
        buttonFrame(ui, false, enabled);
        // Away from the mouse a secondary button draws nothing in accent but
        // the ring (four stroke sides around the face).
        auto ringSides = [](const std::vector<DrawnQuad>& quads) {
            size_t n = 0;
            for (const DrawnQuad& q : quadsOfColour(quads, palette::accent)) {
                // The ring reaches at most 5 pixels outside the face, and each of its sides must
                // pass some edge by more than 2. The button's own border reaches 1 pixel at most,
                // so it cannot be mistaken for the ring.
                EXPECT_GE(q.min.x, kOrigin.x - 5);
                EXPECT_LE(q.max.x, kOrigin.x + kButtonSize.x + 5);
                EXPECT_TRUE(q.min.x < kOrigin.x - 2 || q.min.y < kOrigin.y - 2 ||
                            q.max.x > kOrigin.x + kButtonSize.x + 2 || q.max.y > kOrigin.y + kButtonSize.y + 2);
                ++n;
            }
            return n;
        };
        // The button has the focus from the click, but no key has been used yet, so there is no
        // ring.
        EXPECT_EQ(ringSides(buttonFrame(ui, false, enabled).quads), 0u) << enabled;
        ui.key(ImGuiKey_Tab, true);
        // This frame takes in the key and its drawing is not checked; the ring is looked for in
        // the next one.
        buttonFrame(ui, false, enabled);
        EXPECT_EQ(ringSides(buttonFrame(ui, false, enabled).quads), 4u) << enabled;
        ui.key(ImGuiKey_Tab, false);
        EXPECT_EQ(ringSides(buttonFrame(ui, false, enabled).quads), 4u) << enabled;
        // The mouse is still at (10, 10), so a click away from the button hides the ring as well.
        ui.mouseButton(true);
        buttonFrame(ui, false, enabled);
        ui.mouseButton(false);
        EXPECT_EQ(ringSides(buttonFrame(ui, false, enabled).quads), 0u) << enabled;
    }
}

// A button with the focus and the ring hidden (after a click, or given the
// focus by the program) is pressed by Enter, Space or A all the same, and
// the ring shows from then on; a disabled one never reports a press.
TEST(Button, KeysPressTheFocusedButtonWithTheRingHidden) {
    for (const ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_Space, ImGuiKey_KeypadEnter, ImGuiKey_GamepadFaceDown}) {
        for (const bool enabled : {true, false}) {
            SCOPED_TRACE(ImGui::GetKeyName(key));
            ImGuiHeadless ui;
            enableNavigation();
            // ImGui ignores the gamepad for navigation unless this flag is set, and
            // ImGuiKey_GamepadFaceDown would do nothing.
            ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;  // a gamepad is connected
            ui.warmUp();
            ui.frame([&] {
                ImGui::SetCursorScreenPos(kOrigin);
                drawButton(kScale1, "##button", "Играть", true, enabled, nullptr, kButtonSize);
                // Must come straight after drawButton, since it acts on the item drawn last.
                focusLastItem();
            });
            EXPECT_FALSE(buttonFrame(ui, true, enabled).clicked);
            // The case is about a hidden ring; if it were showing already, the key press below
            // would prove nothing.
            ASSERT_FALSE(focusRingShown());
            ui.key(key, true);
            // A key counts when it goes down, while the mouse counts on release. The disabled
            // button reports nothing, yet its ring appears as well.
            EXPECT_EQ(buttonFrame(ui, true, enabled).clicked, enabled);
            EXPECT_TRUE(focusRingShown());
            ui.key(key, false);
            // Letting the key go must not report a second press.
            EXPECT_FALSE(buttonFrame(ui, true, enabled).clicked);
        }
    }
}

// ---------------------------------------------------------------- spinner

TEST(Spinner, BlinksLeftToRightAndCountsNegativePhasesAsBright) {
    // The expected values fit a phase of 2.5 * t - 0.35 * i, taken as a remainder of 1, with the
    // square bright below 0.5. At t = 0 the phases are 0, -0.35, -0.7 and -0.05, so all four are
    // bright; a remainder moved into 0 to 1 would make the second and fourth 0.65 and 0.95, and
    // dim.
    ImGuiHeadless ui;
    struct Case {
        double time;
        bool bright[4];
    };
    const Case cases[] = {
        {0.0, {true, true, true, true}},
        // Phases 0.75, 0.4, 0.05, -0.3: the last square is bright only because
        // the remainder keeps the sign of the dividend.
        {0.3, {false, true, true, true}},
        {0.5, {true, false, false, true}},  // 0.25, 0.9, 0.55, 0.2
        {1.0, {false, true, false, true}},  // 0.5 (not below a half), 0.15, 0.8, 0.45
    };
    for (const Case& c : cases) {
        ImVec2 after;
        const std::vector<DrawnQuad> quads = ui.frame(
            [&] {
                ImGui::SetCursorScreenPos(kOrigin);
                drawSpinner(kScale1);
                after = ImGui::GetCursorScreenPos();
            },
            c.time);
        for (int i = 0; i < 4; ++i) {
            // Squares are 16 pixels wide with 6 between them, so they start at 0, 22, 44 and 66.
            const ImVec2 min = add(kOrigin, ImVec2(22.0f * static_cast<float>(i), 0));
            const std::vector<DrawnQuad> square = quadsAt(quads, min, add(min, ImVec2(16, 16)));
            ASSERT_EQ(square.size(), 1u) << c.time << " square " << i;
            const ImU32 colour = (i % 2 == 0) ? palette::accent : palette::alert;
            // A dim square keeps its colour and drops to alpha 63, so it remains visible.
            EXPECT_EQ(square[0].colour, palette::withAlpha(colour, c.bright[i] ? 255 : 63))
                << "t " << c.time << " square " << i;
        }
        EXPECT_EQ(after.y, kOrigin.y + 16.0f + 10.0f);
    }
}

// ---------------------------------------------------------------- notice

TEST(Notice, EmptyTextIsA24PixelBox) {
    // The 24 pixels are the padding alone, 12 above and 12 below; empty text adds no line height.
    ImGuiHeadless ui;
    ImVec2 after;
    const std::vector<DrawnQuad> quads = ui.frame([&] {
        ImGui::SetCursorScreenPos(kOrigin);
        drawNotice(kScale1, nullptr, "", 532);
        after = ImGui::GetCursorScreenPos();
    });
    EXPECT_EQ(quadsAt(quads, kOrigin, add(kOrigin, ImVec2(532, 24))).size(), 1u);
    expectRect(onlyQuad(quads, palette::withAlpha(palette::alert, 22)), ImVec2(0, 0), ImVec2(532, 24));
    // The stripe at the left edge is solid alert, 4 pixels wide and as tall as the box, over a
    // background of the same colour at alpha 22.
    expectRect(onlyQuad(quads, palette::alert), ImVec2(0, 0), ImVec2(4, 24));
    EXPECT_TRUE(glyphs(quads).empty());
    EXPECT_EQ(after.x, kOrigin.x);
    // The gap below a notice is 12 pixels, not the 10 that follow the bar and the spinner.
    EXPECT_EQ(after.y, kOrigin.y + 24.0f + 12.0f);
}

TEST(Notice, BoxFollowsTheWrappedText) {
    ImGuiHeadless ui;
    const std::string text =
        "Недостаточно места на диске: нужно 5.1 ГБ, свободно 1.0 ГБ. Освободите место и повторите попытку.";
    const float width = 300;
    float textHeight = 0, lineHeight = 0;
    ImVec2 after;
    const std::vector<DrawnQuad> quads = ui.frame([&] {
        ImGui::SetCursorScreenPos(kOrigin);
        // Measured inside the frame, where the current font is the one in use. The text column is
        // 36 pixels narrower than the box, 20 on the left and 16 on the right, so at width 300 it
        // runs from 20 to 284.
        textHeight = ImGui::CalcTextSize(text.c_str(), nullptr, false, width - 36).y;
        lineHeight = ImGui::GetTextLineHeight();
        drawNotice(kScale1, nullptr, text, width);
        after = ImGui::GetCursorScreenPos();
    });
    // With fewer lines the height check could pass without showing that the box grows with wrapped
    // text.
    ASSERT_GE(textHeight, 3 * lineHeight);  // the text really wraps
    const float boxHeight = textHeight + 24;
    expectRect(onlyQuad(quads, palette::withAlpha(palette::alert, 22)), ImVec2(0, 0), ImVec2(width, boxHeight));
    expectRect(onlyQuad(quads, palette::alert), ImVec2(0, 0), ImVec2(4, boxHeight));
    const std::vector<DrawnQuad> text_ = glyphs(quads);
    ASSERT_FALSE(text_.empty());
    // Finds the highest and lowest edge over the letters, to check that the text as a whole stays
    // inside the 12-pixel padding.
    float top = text_[0].min.y, bottom = text_[0].max.y;
    for (const DrawnQuad& g : text_) {
        EXPECT_EQ(g.colour, palette::alertText);
        EXPECT_GE(g.min.x, kOrigin.x + 20);
        EXPECT_LE(g.max.x, kOrigin.x + 20 + width - 36);
        top = std::min(top, g.min.y);
        bottom = std::max(bottom, g.max.y);
    }
    EXPECT_GE(top, kOrigin.y + 12);
    EXPECT_LE(bottom, kOrigin.y + boxHeight - 12);
    EXPECT_EQ(after.x, kOrigin.x);
    EXPECT_EQ(after.y, kOrigin.y + boxHeight + 12);
}

}  // namespace

}  // namespace ondrel
