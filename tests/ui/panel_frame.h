#pragma once
// Headless frames of the launcher window as the app draws it: the headless
// Dear ImGui context with the launcher's real fonts and theme, a reader that
// turns the glyph quads of every draw list back into text lines, and finders
// that give where the layout code put a button, a checkbox, the progress bar,
// the notice and the column, so that tests click and look where the window
// shows them.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "core/launcher.h"
#include "core/launcher_view.h"
#include "tests/support/imgui_headless.h"
#include "ui/launcher_ui.h"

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
};

class PanelFrame {
public:
    static constexpr float kWidth = 980.0f;
    static constexpr float kHeight = 600.0f;
    static constexpr float kPanelX = 404.0f;
    static constexpr float kPanelWidth = 532.0f;

    // A window of the given size, fonts and theme for the content scale.
    explicit PanelFrame(float height = kHeight, float width = kWidth, float scale = 1.0f);
    PanelFrame(const PanelFrame&) = delete;
    PanelFrame& operator=(const PanelFrame&) = delete;

    // One frame of the whole window drawn from `view`.
    void frame(Launcher& launcher, const LauncherView& view);
    // Moves the mouse to `pos` and clicks there (press and release), drawing
    // the frames that takes, and one frame more that shows its effect.
    void click(Launcher& launcher, const LauncherView& view, ImVec2 pos);
    // Clicks the middle of the first drawn line that reads `label`; false
    // when no such line was drawn in the last frame.
    bool clickText(Launcher& launcher, const LauncherView& view, const std::string& label);
    // Turns the mouse wheel by `steps` (positive: up) with the mouse at `pos`.
    void wheel(Launcher& launcher, const LauncherView& view, ImVec2 pos, float steps);

    // The panel's lines drawn in the last frame (the column's and the
    // footer's, not the art column's), in drawing order.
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

    // Where the last frame drew these (nullopt where it did not): the face of
    // the button labelled `label`, the box of the checkbox labelled `label`,
    // the progress bar, the notice, the column's visible region.
    std::optional<ImRect> button(const std::string& label) const;
    std::optional<ImRect> checkbox(const std::string& label) const;
    std::optional<ImRect> bar() const;
    std::optional<ImRect> notice() const;
    std::optional<ImRect> column() const;

    float width;
    float height;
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
