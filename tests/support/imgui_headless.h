#pragma once
// A Dear ImGui context without a window or a renderer, for drawing tests:
// frames are run by hand, input goes in through the IO event queue, and what
// was drawn is read back from the draw data as quads.
//
// Input timing: the library sees a queued mouse press from the third frame of
// the context on (hover needs a frame with the window in place first), so run
// two frames before pressing.
#include <imgui.h>

#include <functional>
#include <vector>

namespace ondrel {

// One drawn quad: a filled rectangle, a stroke segment, a four-point polygon
// or a glyph. `min`/`max` bound its four corners; `points` keeps them in
// vertex order.
struct DrawnQuad {
    ImVec2 points[4];
    ImVec2 min;
    ImVec2 max;
    ImU32 colour = 0;
    bool textured = false;  // UVs differ across the corners: a glyph or an image
    ImTextureID texture = nullptr;
    ImVec4 clip;  // the command's clip rectangle (x0, y0, x1, y1)
};

class ImGuiHeadless {
public:
    // A context with the launcher's drawing style (no anti-aliasing, no
    // window padding) and a display of the given size.
    explicit ImGuiHeadless(ImVec2 displaySize = ImVec2(980, 600));
    ~ImGuiHeadless();
    ImGuiHeadless(const ImGuiHeadless&) = delete;
    ImGuiHeadless& operator=(const ImGuiHeadless&) = delete;

    // Runs one frame: NewFrame, then `body` inside a borderless window that
    // covers the display (cursor at its top left), then Render. Builds the
    // font atlas first if nobody has (fonts may be added before the first
    // frame). `time`, when not negative, is what ImGui::GetTime returns
    // during the frame. Returns the quads of that window's draw list.
    std::vector<DrawnQuad> frame(const std::function<void()>& body, double time = -1.0);
    // The same without the window, for code that opens its own: returns the
    // quads of every window's draw list, back to front.
    std::vector<DrawnQuad> bareFrame(const std::function<void()>& body, double time = -1.0);
    // Runs frames with empty windows so that later input is seen at once.
    void warmUp(int frames = 2);

    void mouseMove(ImVec2 pos);
    void mouseButton(bool down);
    void key(ImGuiKey key, bool down);

    ImGuiContext* context() const { return context_; }

private:
    void newFrame(double time);

    ImGuiContext* context_;
};

// Every quad of a draw list in drawing order. The launcher's widgets draw only
// quads (rectangles, square-cornered strokes, four-point polygons, glyphs),
// which is what this decoding expects.
std::vector<DrawnQuad> drawnQuads(const ImDrawList* drawList);

// The quads whose bounds equal min..max exactly, in drawing order.
std::vector<DrawnQuad> quadsAt(const std::vector<DrawnQuad>& quads, ImVec2 min, ImVec2 max);
// The untextured quads of the given colour (alpha included), in drawing order.
std::vector<DrawnQuad> quadsOfColour(const std::vector<DrawnQuad>& quads, ImU32 colour);

}  // namespace ondrel
