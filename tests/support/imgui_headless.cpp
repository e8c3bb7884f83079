/*
 * Runs Dear ImGui frames with no backend and turns the resulting vertex and index buffers into
 * quads that tests can compare. Both kinds of frame start in newFrame, which selects the context,
 * builds the font atlas if needed and sets the clock; input queued beforehand is taken in there.
 * The filters at the end work on the copied quads, which stay usable after later frames.
 */
#include "tests/support/imgui_headless.h"

#include <imgui_internal.h>

#include <algorithm>

namespace ondrel {

ImGuiHeadless::ImGuiHeadless(ImVec2 displaySize) : context_(ImGui::CreateContext()) {
    // CreateContext keeps an existing context current; the settings below are for this one.
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = displaySize;
    io.DeltaTime = 1.0f / 60.0f;
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(0, 0);
    style.WindowBorderSize = 0;
    style.ItemSpacing = ImVec2(10, 10);
    // Anti-aliasing would add fringe vertices and triangles around shapes, and drawnQuads could no
    // longer read the indices in sixes.
    style.AntiAliasedLines = false;
    style.AntiAliasedFill = false;
}

ImGuiHeadless::~ImGuiHeadless() {
    ImGui::DestroyContext(context_);
}

void ImGuiHeadless::newFrame(double time) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // NewFrame needs a built atlas, normally the work of a renderer backend. Asking for the pixels
    // builds it; the pixels themselves are not used.
    if (!io.Fonts->IsBuilt()) {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ImGui::NewFrame();
    // Set after NewFrame, which adds DeltaTime to the clock: a time of 2.0 set before it would
    // read about 2.017 in the body.
    if (time >= 0.0) context_->Time = time;
}

std::vector<DrawnQuad> ImGuiHeadless::frame(const std::function<void()>& body, double time) {
    newFrame(time);
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize, ImGuiCond_Always);
    // Borderless whatever the theme says, so that only the body's quads are drawn.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("##headless", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    // Begin has already used the border size, so the body's own windows get the theme's value
    // again.
    ImGui::PopStyleVar();
    // Fetched while this window is current. Windows the body opens have their own lists, which are
    // not returned.
    const ImDrawList* drawList = ImGui::GetWindowDrawList();
    if (body) body();
    ImGui::End();
    ImGui::Render();
    return drawnQuads(drawList);
}

std::vector<DrawnQuad> ImGuiHeadless::bareFrame(const std::function<void()>& body, double time) {
    newFrame(time);
    if (body) body();
    ImGui::Render();
    std::vector<DrawnQuad> quads;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const std::vector<DrawnQuad> list = drawnQuads(data->CmdLists[i]);
        quads.insert(quads.end(), list.begin(), list.end());
    }
    return quads;
}

void ImGuiHeadless::warmUp(int frames) {
    for (int i = 0; i < frames; ++i) frame(nullptr);
}

void ImGuiHeadless::mouseMove(ImVec2 pos) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
}

void ImGuiHeadless::mouseButton(bool down) {
    ImGui::SetCurrentContext(context_);
    // By default the library spreads a press and a release queued together over two frames, so the
    // release needs a further frame.
    ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, down);
}

void ImGuiHeadless::key(ImGuiKey k, bool down) {
    ImGui::SetCurrentContext(context_);
    ImGui::GetIO().AddKeyEvent(k, down);
}

std::vector<DrawnQuad> drawnQuads(const ImDrawList* drawList) {
    std::vector<DrawnQuad> quads;
    for (const ImDrawCmd& cmd : drawList->CmdBuffer) {
        if (cmd.UserCallback) continue;
        // Each quad is two triangles over four vertices: (a b c) (a c d).
        for (unsigned int i = 0; i + 6 <= cmd.ElemCount; i += 6) {
            const ImDrawIdx* idx = drawList->IdxBuffer.Data + cmd.IdxOffset + i;
            // Indices 0 1 2 0 2 3 give corners 0, 1, 2 and 3: places 3 and 4 only repeat a and c,
            // and place 5 holds d.
            const unsigned int corners[4] = {idx[0], idx[1], idx[2], idx[5]};
            DrawnQuad q;
            q.texture = cmd.TextureId;
            q.clip = cmd.ClipRect;
            const ImDrawVert& first = drawList->VtxBuffer[static_cast<int>(cmd.VtxOffset + corners[0])];
            q.colour = first.col;
            q.min = q.max = first.pos;
            for (int c = 0; c < 4; ++c) {
                const ImDrawVert& v = drawList->VtxBuffer[static_cast<int>(cmd.VtxOffset + corners[c])];
                q.points[c] = v.pos;
                q.min = ImVec2(std::min(q.min.x, v.pos.x), std::min(q.min.y, v.pos.y));
                q.max = ImVec2(std::max(q.max.x, v.pos.x), std::max(q.max.y, v.pos.y));
                // Plain fills use the same white texel at every corner, so differing UVs mark a
                // glyph or an image.
                if (v.uv.x != first.uv.x || v.uv.y != first.uv.y) q.textured = true;
            }
            quads.push_back(q);
        }
    }
    return quads;
}

std::vector<DrawnQuad> quadsAt(const std::vector<DrawnQuad>& quads, ImVec2 min, ImVec2 max) {
    std::vector<DrawnQuad> out;
    for (const DrawnQuad& q : quads) {
        if (q.min.x == min.x && q.min.y == min.y && q.max.x == max.x && q.max.y == max.y) out.push_back(q);
    }
    return out;
}

std::vector<DrawnQuad> quadsOfColour(const std::vector<DrawnQuad>& quads, ImU32 colour) {
    std::vector<DrawnQuad> out;
    for (const DrawnQuad& q : quads) {
        if (!q.textured && q.colour == colour) out.push_back(q);
    }
    return out;
}

}  // namespace ondrel
