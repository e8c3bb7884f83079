#pragma once
// Headless frames of the launcher window as the app draws it, at any
// interface scale: the headless Dear ImGui context with the launcher's real
// fonts and theme, a reader that turns the glyph quads of every draw list
// back into text lines, finders that give where the layout code put a
// button, a checkbox, the progress bar, the notice, the column and the focus
// ring, and input (the mouse, keys, typing), so that tests click and look
// where the window shows them.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "core/controller/launcher_commands.h"
#include "core/controller/launcher_view.h"
#include "tests/support/imgui_headless.h"
#include "ui/launcher_ui.h"
#include "ui/layout.h"

namespace ondrel {

// One line of text as drawn: a run of glyphs of one font and colour on one
// baseline. Spaces are restored from the gaps between glyphs.
struct DrawnText {
    std::string text;
    const ImFont* font = nullptr;
    ImU32 colour = 0;
    ImVec2 pos;               // top-left corner of the line (pen position, line top)
    ImVec2 size;              // advance width and font size
    ImVec4 clip;              // clip rectangle the glyphs were drawn with
    bool inRootList = false;  // drawn into the root window's list, not the column's
    // The line's first glyph: its drawn size in pixels and the size of its
    // cell in the font atlas in texels.
    ImVec2 glyphPixels;
    ImVec2 glyphTexels;
};

class PanelFrame {
public:
    static constexpr float kWidth = layout::kWindowWidth;
    static constexpr float kHeight = layout::kWindowHeight;
    static constexpr float kPanelX = layout::kPanelX;
    static constexpr float kPanelWidth = layout::kPanelWidth;

    // A window of the given size at interface scale 1, drawn at `scale`
    // (both sizes and every position times `scale`).
    explicit PanelFrame(float height = kHeight, float width = kWidth, float scale = 1.0f);
    PanelFrame(const PanelFrame&) = delete;
    PanelFrame& operator=(const PanelFrame&) = delete;

    // One frame of the whole window drawn from `view`; texts() and quads()
    // give the panel's (the column's and the footer's).
    void frame(LauncherCommands& commands, const LauncherView& view);
    // One frame of the whole window at `time`; texts() gives all of its
    // lines, the art column's too, and allQuads() all of its quads.
    void window(LauncherCommands& commands, const LauncherView& view, double time = 0.0);
    // Moves the mouse to `pos` and clicks there (press and release), drawing
    // the frames that takes, and one frame more that shows its effect.
    void click(LauncherCommands& commands, const LauncherView& view, ImVec2 pos);
    // Clicks the middle of the first drawn line that reads `label`; false
    // when no such line was drawn in the last frame.
    bool clickText(LauncherCommands& commands, const LauncherView& view, const std::string& label);
    // Turns the mouse wheel by `steps` (positive: up) with the mouse at `pos`.
    void wheel(LauncherCommands& commands, const LauncherView& view, ImVec2 pos, float steps);
    // Presses and releases `key`, with `modifier` held (ImGuiMod_Ctrl,
    // ImGuiMod_Shift) unless it is ImGuiKey_None, a frame each.
    void press(LauncherCommands& commands, const LauncherView& view, ImGuiKey key, ImGuiKey modifier = ImGuiKey_None);
    // Clicks the text field at `pos`, selects all it holds and types `text`
    // in its place, without leaving the field.
    void typeInto(LauncherCommands& commands, const LauncherView& view, ImVec2 pos, const std::string& text);

    // The lines drawn in the last frame, in drawing order.
    const std::vector<DrawnText>& texts() const { return texts_; }
    const DrawnText* find(const std::string& text) const;
    // The lines of the last frame with wrapped lines joined again: a line
    // that continues one of the same font and colour right below it, at the
    // same left edge, joins it after a space (where the wrap took one).
    std::vector<std::string> paragraphs() const;
    bool showsParagraph(const std::string& text) const;
    // True when a line of the last frame contains `part`.
    bool contains(const std::string& part) const;

    // The panel's quads of the last frame, the column's and the footer's.
    std::vector<DrawnQuad> quads() const;
    // Every quad of the last frame, back to front.
    std::vector<DrawnQuad> allQuads() const;

    // Where the last frame drew these (nullopt where it did not): the face of
    // the button labelled `label`, the box of the checkbox labelled `label`,
    // the progress bar, the notice, the column's visible region; the
    // settings area's visible region.
    std::optional<ImRect> button(const std::string& label) const;
    std::optional<ImRect> checkbox(const std::string& label) const;
    std::optional<ImRect> bar() const;
    std::optional<ImRect> notice() const;
    std::optional<ImRect> column() const;
    // The open settings panel's own scrolling area, its visible region.
    std::optional<ImRect> settingsArea() const;
    // The line drawn inside the focus ring (an accent-coloured frame, 2
    // pixels wide at scale 1, around a control) in the last frame; "" when
    // no ring is drawn, "?" for a ring around no text.
    std::string focused() const;

    float width;   // at scale 1
    float height;  // at scale 1
    Scaled px;
    ImGuiHeadless imgui;
    LauncherUi ui;

private:
    // The left edge of the panel: the column's region as laid out.
    float panelLeft() const;
    void readTexts();
    void readAllTexts();

    std::vector<DrawnText> texts_;
};

// A view with the fields every state shows filled in.
LauncherView makeView(LauncherState state);

}  // namespace ondrel
