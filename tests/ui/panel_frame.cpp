/*
 * Draws launcher frames without a real window and works out from the Dear ImGui draw data what a
 * user would see. The input methods queue mouse or keyboard events and run frame(), which draws
 * the whole interface and rebuilds the list of text lines, keeping the panel's. The finders then
 * work on that last frame: they match quads by colour, size and position against the text lines,
 * or read the regions of Dear ImGui's windows. A frame has to be drawn before a finder has
 * anything to report, and pointers to text lines last only until the next frame.
 */
#include "tests/ui/panel_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "ui/palette.h"

namespace ondrel {

namespace {

// What a glyph quad's atlas corner leads back to. x0 and y0 are the quad's offset from the pen
// position and the line's top at the font's own size; subtracting them from a drawn corner gives
// the pen back.
struct GlyphRef {
    const ImFont* font;
    unsigned codepoint;
    float x0;
    float y0;
    float advance;
    ImVec2 texels;
};

// Appends one code point of up to 0xFFFF as UTF-8. U+041F takes two bytes, D0 9F; U+2026 takes
// three, E2 80 A6.
void appendUtf8(std::string& out, unsigned c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

// The context's size is computed with px, so px must stay declared before imgui in the class:
// members are initialised in declaration order, whatever the order here. Mind the parameters too:
// the height comes before the width.
PanelFrame::PanelFrame(float windowHeight, float windowWidth, float scale)
    : width(windowWidth), height(windowHeight), px{scale}, imgui(px(ImVec2(windowWidth, windowHeight))) {
    ui.setupFontsAndStyle(scale);
    imgui.warmUp();
}

void PanelFrame::frame(LauncherCommands& commands, const LauncherView& view) {
    const ImVec2 size = px(ImVec2(width, height));
    imgui.bareFrame([&] { ui.drawFrame(commands, view, size.x, size.y); });
    readTexts();
}

// Keeps the lines left of the panel as well, so after this call find() and contains() can also
// match text of the art column, which frame() would have dropped.
void PanelFrame::window(LauncherCommands& commands, const LauncherView& view, double time) {
    const ImVec2 size = px(ImVec2(width, height));
    imgui.bareFrame([&] { ui.drawFrame(commands, view, size.x, size.y); }, time);
    readAllTexts();
}

void PanelFrame::click(LauncherCommands& commands, const LauncherView& view, ImVec2 pos) {
    // Hovering is decided from the windows of the previous frame: two frames
    // with the mouse in place before the press.
    imgui.mouseMove(pos);
    frame(commands, view);
    frame(commands, view);
    imgui.mouseButton(true);
    frame(commands, view);
    imgui.mouseButton(false);
    frame(commands, view);
    // One more frame, drawn after the click's effect, as the window would.
    frame(commands, view);
}

bool PanelFrame::clickText(LauncherCommands& commands, const LauncherView& view, const std::string& label) {
    const DrawnText* t = find(label);
    if (!t) return false;
    // The centre is computed before click() runs, because the frames it draws rebuild texts_ and
    // leave t dangling.
    click(commands, view, ImVec2(t->pos.x + t->size.x * 0.5f, t->pos.y + t->size.y * 0.5f));
    return true;
}

void PanelFrame::wheel(LauncherCommands& commands, const LauncherView& view, ImVec2 pos, float steps) {
    imgui.mouseMove(pos);
    // Two frames with the mouse in place, as in click(), so that the wheel event reaches the
    // window under the mouse.
    frame(commands, view);
    frame(commands, view);
    ImGui::GetIO().AddMouseWheelEvent(0.0f, steps);
    frame(commands, view);
    frame(commands, view);
}

void PanelFrame::press(LauncherCommands& commands, const LauncherView& view, ImGuiKey key, ImGuiKey modifier) {
    // The modifier goes down before the key and comes up after it, so the frame that sees the key
    // pressed also sees the modifier held.
    if (modifier != ImGuiKey_None) imgui.key(modifier, true);
    imgui.key(key, true);
    frame(commands, view);
    imgui.key(key, false);
    if (modifier != ImGuiKey_None) imgui.key(modifier, false);
    frame(commands, view);
}

void PanelFrame::typeInto(LauncherCommands& commands, const LauncherView& view, ImVec2 pos, const std::string& text) {
    click(commands, view, pos);
    // The click gives the field the focus and Ctrl+A selects its content, so the typed characters
    // replace the old text instead of joining it.
    press(commands, view, ImGuiKey_A, ImGuiMod_Ctrl);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frame(commands, view);
}

float PanelFrame::panelLeft() const {
    const std::optional<ImRect> c = column();
    // Without a column the edge is 0, and the filters built on it then drop only what starts left
    // of the window.
    return c ? c->Min.x : 0.0f;
}

std::vector<DrawnQuad> PanelFrame::quads() const {
    std::vector<DrawnQuad> panel = allQuads();
    const float left = panelLeft();
    // Judged by the left edge alone: a quad that starts left of the panel is dropped even if it
    // reaches into it.
    std::erase_if(panel, [&](const DrawnQuad& q) { return q.min.x < left; });
    return panel;
}

std::vector<DrawnQuad> PanelFrame::allQuads() const {
    // GetDrawData() reads the current context, which may belong to another PanelFrame by now. It
    // gives null before the first rendered frame, and the result is then empty.
    ImGui::SetCurrentContext(imgui.context());
    std::vector<DrawnQuad> all;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
        const std::vector<DrawnQuad> some = drawnQuads(data->CmdLists[l]);
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

// Finds the ring as the accent-coloured quads that are thin one way and long the other, joins
// their bounds and returns the first line whose centre lies within.
std::string PanelFrame::focused() const {
    const float thin = px(2) + 0.5f;
    ImVec2 min(1e9f, 1e9f), max(-1e9f, -1e9f);
    int sides = 0;
    for (const DrawnQuad& q : quadsOfColour(quads(), palette::accent)) {
        const float w = q.max.x - q.min.x, h = q.max.y - q.min.y;
        // At scale 1 thin is 2.5: a 2 by 30 side stays, a 100 by 40 face goes by the first test, a
        // 2 by 2 corner by the second.
        if ((w > thin && h > thin) || (w < 3 * thin && h < 3 * thin)) continue;  // faces, ticks, corners
        ++sides;
        min = ImVec2(std::min(min.x, q.min.x), std::min(min.y, q.min.y));
        max = ImVec2(std::max(max.x, q.max.x), std::max(max.y, q.max.y));
    }
    if (sides == 0) return "";
    // Two rings or a broken one fail the test here, but the search goes on, since EXPECT does not
    // return.
    EXPECT_EQ(sides, 4);
    for (const DrawnText& t : texts_) {
        const ImVec2 c(t.pos.x + t.size.x / 2, t.pos.y + t.size.y / 2);
        if (c.x > min.x && c.x < max.x && c.y > min.y && c.y < max.y) return t.text;
    }
    return "?";
}

const DrawnText* PanelFrame::find(const std::string& text) const {
    for (const DrawnText& t : texts_) {
        if (t.text == text) return &t;
    }
    return nullptr;
}

std::vector<std::string> PanelFrame::paragraphs() const {
    std::vector<std::string> out;
    const DrawnText* last = nullptr;
    float left = 0.0f;
    for (const DrawnText& t : texts_) {
        // Only neighbours in drawing order are compared, and the vertical step must match exactly:
        // with a font size of 16, a line at y 100 is continued by one at 116. The left edge is the
        // paragraph's first line's, so small shifts cannot add up.
        const bool continues = last && last->font == t.font && last->colour == t.colour &&
                               last->inRootList == t.inRootList && t.pos.y == last->pos.y + t.font->FontSize &&
                               std::fabs(t.pos.x - left) < 0.5f;
        if (continues) {
            out.back() += " " + t.text;
        } else {
            out.push_back(t.text);
            left = t.pos.x;
        }
        last = &t;
    }
    return out;
}

bool PanelFrame::showsParagraph(const std::string& text) const {
    const std::vector<std::string> all = paragraphs();
    return std::find(all.begin(), all.end(), text) != all.end();
}

// Looks within single lines; a phrase broken by wrapping is not found here, but showsParagraph()
// can match the whole rejoined text.
bool PanelFrame::contains(const std::string& part) const {
    return std::any_of(texts_.begin(), texts_.end(),
                       [&](const DrawnText& t) { return t.text.find(part) != std::string::npos; });
}

// Text leaves no strings in the draw lists, only textured quads. Every glyph
// quad starts with its top-left vertex carrying the glyph's (U0, V0), which
// is unique in the atlas, so the quads map back to fonts and code points.
void PanelFrame::readTexts() {
    readAllTexts();
    const float left = panelLeft();
    std::erase_if(texts_, [&](const DrawnText& t) { return t.pos.x < left; });
}

void PanelFrame::readAllTexts() {
    texts_.clear();
    std::map<std::pair<float, float>, GlyphRef> glyphs;
    const UiFonts& fonts = ui.fonts();
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    for (const ImFont* font : {fonts.regular, fonts.small, fonts.bold, fonts.title}) {
        if (!font) continue;
        for (const ImFontGlyph& g : font->Glyphs) {
            const ImVec2 texels((g.U1 - g.U0) * static_cast<float>(atlas->TexWidth),
                                (g.V1 - g.V0) * static_cast<float>(atlas->TexHeight));
            // Invisible glyphs such as the space draw no quad, so they have no place in the map;
            // the gaps between pens bring spaces back. The exact float keys work because the drawn
            // vertices carry U0 and V0 unchanged.
            if (g.Visible) {
                glyphs.emplace(std::make_pair(g.U0, g.V0), GlyphRef{.font = font,
                                                                    .codepoint = g.Codepoint,
                                                                    .x0 = g.X0,
                                                                    .y0 = g.Y0,
                                                                    .advance = g.AdvanceX,
                                                                    .texels = texels});
            }
        }
    }

    const ImDrawData* data = ImGui::GetDrawData();
    if (!data) return;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        // The whole name has to match: a child window's name starts with its parent's and goes on
        // from there.
        const bool root = list->_OwnerName && std::string(list->_OwnerName) == "##root";

        // A run may go on across the commands of one list but not into the next list.
        DrawnText* run = nullptr;
        float nextPen = 0.0f;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // Six indices must be left for a quad: with offset 0 and 12 elements, the last start
            // is 6. Other shapes take varying numbers of indices, so a miss moves on by one until
            // a glyph's first corner turns up.
            for (unsigned i = cmd.IdxOffset; i + 5 < cmd.IdxOffset + cmd.ElemCount;) {
                // Indices count from the command's VtxOffset, so it has to be added to reach the
                // right vertex.
                const ImDrawVert& a =
                    list->VtxBuffer[static_cast<int>(list->IdxBuffer[static_cast<int>(i)] + cmd.VtxOffset)];
                const auto it = glyphs.find(std::make_pair(a.uv.x, a.uv.y));
                if (it == glyphs.end()) {
                    ++i;
                    continue;
                }
                const GlyphRef& g = it->second;
                const float pen = a.pos.x - g.x0;
                const float top = a.pos.y - g.y0;
                // The lookup without fallback gives null for a font that lacks a space, rather
                // than the advance of a replacement glyph; 0.3 of the font size stands in then, 6
                // pixels at size 20.
                const ImFontGlyph* space = g.font->FindGlyphNoFallback(' ');
                const float spaceAdvance = space ? space->AdvanceX : g.font->FontSize * 0.3f;
                // The pen may lie half a pixel before the expected place and less than eight
                // spaces after it. With a 4 pixel space, a gap of 32 or more starts a new line,
                // which keeps separate texts on one baseline apart.
                const bool sameRun = run && run->font == g.font && run->colour == a.col &&
                                     std::fabs(run->pos.y - top) < 0.5f && pen > nextPen - 0.5f &&
                                     pen < nextPen + 8.0f * spaceAdvance;
                if (sameRun) {
                    // A gap of 8.2 pixels with a 4 pixel space rounds to two spaces; a slightly
                    // negative gap rounds to none.
                    for (long s = std::lround((pen - nextPen) / spaceAdvance); s > 0; --s) run->text += ' ';
                } else {
                    DrawnText t;
                    t.font = g.font;
                    t.colour = a.col;
                    t.pos = ImVec2(pen, top);
                    t.clip = cmd.ClipRect;
                    t.inRootList = root;
                    t.glyphTexels = g.texels;
                    // The quad's third corner is its bottom right (Dear ImGui's glyph quads).
                    const ImDrawVert& c =
                        list->VtxBuffer[static_cast<int>(list->IdxBuffer[static_cast<int>(i + 2)] + cmd.VtxOffset)];
                    t.glyphPixels = ImVec2(c.pos.x - a.pos.x, c.pos.y - a.pos.y);
                    texts_.push_back(t);
                    // push_back may move the elements, so run is taken afresh after each one.
                    run = &texts_.back();
                }
                appendUtf8(run->text, g.codepoint);
                nextPen = pen + g.advance;
                run->size = ImVec2(nextPen - run->pos.x, g.font->FontSize);
                i += 6;
            }
        }
    }
}

namespace {

// A border's side: at most 3 pixels across at scale 1.
bool thin(const DrawnQuad& q, const Scaled& px) {
    return q.max.x - q.min.x <= px(3) || q.max.y - q.min.y <= px(3);
}

float area(const ImRect& r) {
    return r.GetWidth() * r.GetHeight();
}

// The outline drawn around `p` as thin quads: the nearest one above it, and
// the nearest below, left and right of it in the same colour.
std::optional<ImRect> outlineAround(const std::vector<DrawnQuad>& quads, ImVec2 p, const Scaled& px) {
    // A horizontal side has to pass over or under p, a vertical one beside it; thin quads
    // elsewhere do not count.
    const auto across = [&](const DrawnQuad& q) {
        return q.max.y - q.min.y <= px(3) && q.min.x <= p.x && q.max.x >= p.x;
    };
    const auto down = [&](const DrawnQuad& q) { return q.max.x - q.min.x <= px(3) && q.min.y <= p.y && q.max.y >= p.y; };
    const DrawnQuad* top = nullptr;
    for (const DrawnQuad& q : quads) {
        if (!q.textured && across(q) && q.max.y <= p.y && (!top || q.min.y > top->min.y)) top = &q;
    }
    if (!top) return std::nullopt;
    // The sides not found yet hold huge values, which the check at the end recognises, so an
    // outline with a missing side gives nullopt. The result covers the outer edges: a top at y 5
    // to 6 and a bottom at 34 to 35 give 5 to 35.
    ImRect box(ImVec2(-1e9f, top->min.y), ImVec2(1e9f, 1e9f));
    for (const DrawnQuad& q : quadsOfColour(quads, top->colour)) {
        if (across(q) && q.min.y >= p.y) box.Max.y = std::min(box.Max.y, q.max.y);
        if (down(q) && q.max.x <= p.x) box.Min.x = std::max(box.Min.x, q.min.x);
        if (down(q) && q.min.x >= p.x) box.Max.x = std::min(box.Max.x, q.max.x);
    }
    if (box.Min.x < -1e8f || box.Max.x > 1e8f || box.Max.y > 1e8f) return std::nullopt;
    return box;
}

}  // namespace

std::optional<ImRect> PanelFrame::button(const std::string& label) const {
    const DrawnText* t = find(label);
    if (!t) return std::nullopt;
    const ImRect text(t->pos, ImVec2(t->pos.x + t->size.x, t->pos.y + t->size.y));
    const std::vector<DrawnQuad> all = quads();
    // A primary face is filled: the smallest untextured quad holding the
    // label that is not a window's background (the last drawn of equals: the
    // face over its shadow). A secondary one is outlined.
    const ImVec2 window = px(ImVec2(width, height));
    std::optional<ImRect> face;
    for (const DrawnQuad& q : all) {
        const ImRect r(q.min, q.max);
        if (q.textured || thin(q, px) || !r.Contains(text) || area(r) > window.x * window.y / 4) continue;
        // The comparison lets equals through so that the later drawn one wins.
        if (!face || area(r) <= area(*face)) face = r;
    }
    // Tried only when no filled quad holds the label.
    if (!face) face = outlineAround(all, text.GetCenter(), px);
    // A button's label sits in its middle (a field's hint or a notice's text does not).
    const bool centred = face && std::fabs(face->GetCenter().x - text.GetCenter().x) < 1.5f &&
                         std::fabs(face->GetCenter().y - text.GetCenter().y) < 1.5f;
    return centred ? face : std::nullopt;
}

std::optional<ImRect> PanelFrame::checkbox(const std::string& label) const {
    const DrawnText* t = find(label);
    if (!t) return std::nullopt;
    const float middle = t->pos.y + t->size.y / 2;
    std::optional<ImRect> box;
    for (const DrawnQuad& q : quadsOfColour(quads(), ImGui::GetColorU32(ImGuiCol_FrameBg))) {
        // Of the boxes at the label's height that end left of it, the rightmost is taken, the one
        // nearest the label.
        if (q.max.x > t->pos.x || q.min.y > middle || q.max.y < middle) continue;
        if (!box || q.max.x > box->Max.x) box = ImRect(q.min, q.max);
    }
    // The box left of the label is square (a field left of a unit is not).
    return box && std::fabs(box->GetWidth() - box->GetHeight()) < 1.0f ? box : std::nullopt;
}

std::optional<ImRect> PanelFrame::bar() const {
    const ImVec2 window = px(ImVec2(width, height));
    std::optional<ImRect> widest;
    for (const DrawnQuad& q : quadsOfColour(quads(), palette::well)) {
        const ImRect r(q.min, q.max);
        // Leaves out taller areas of the same colour, such as large backgrounds; among the rest
        // the widest wins, and the first drawn of equals.
        if (r.GetHeight() >= px(40) || area(r) > window.x * window.y / 4) continue;
        if (!widest || r.GetWidth() > widest->GetWidth()) widest = r;
    }
    return widest;
}

std::optional<ImRect> PanelFrame::notice() const {
    const std::vector<DrawnQuad> box = quadsOfColour(quads(), palette::withAlpha(palette::alert, 22));
    if (box.empty()) return std::nullopt;
    return ImRect(box.front().min, box.front().max);
}

namespace {

std::optional<ImRect> childClip(const ImGuiContext* context, const char* name) {
    for (const ImGuiWindow* w : context->Windows) {
        // Dear ImGui keeps windows that are no longer drawn, hence the Active test. Child names
        // are put together from the parent's name, their own and an id, so only a part can be
        // matched. A nested child's name contains its parent's too, and the first match wins.
        if (w->Active && std::string(w->Name).find(name) != std::string::npos) return w->InnerClipRect;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ImRect> PanelFrame::column() const {
    return childClip(imgui.context(), "##column");
}

std::optional<ImRect> PanelFrame::settingsArea() const {
    return childClip(imgui.context(), "##settings");
}

// Fields not set here keep their defaults, so a test that needs an installed game, a failure or an
// interrupted download sets that itself.
LauncherView makeView(LauncherState state) {
    LauncherView v;
    v.state = state;
    v.gameName = "Ondrel Quest";
    v.gameSlug = "quest";
    v.gameFolder = "/home/u/Games/quest";
    v.serverUrl = "https://games.example:8443/launcher";
    v.supportLink = "https://example.org/help";
    return v;
}

}  // namespace ondrel
