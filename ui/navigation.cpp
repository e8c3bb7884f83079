/*
 * Moves and tests the keyboard focus by writing straight to Dear ImGui's internal navigation
 * state. Most functions concern the item submitted last, so a widget calls them right after
 * submitting its item. A focus asked for by id waits in two file-level variables until a control
 * with that id reaches drawFocusRing, which takes it before deciding whether to draw.
 */
#include "ui/navigation.h"

#include <imgui_internal.h>

#include "ui/palette.h"

namespace ondrel {

void enableNavigation() {
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    ImGui::GetStyle().Colors[ImGuiCol_NavHighlight] = ImVec4(0, 0, 0, 0);
}

namespace {

// A focus asked for from outside the frame (assistive technology); the frame
// loop runs on one thread, which owns it.
ImGuiID askedFocus = 0;
int askedUntilFrame = 0;
// Frames within which the control is to be drawn; a control gone meanwhile
// never takes a later focus.
constexpr int kAskedFocusFrames = 3;

void takeAskedFocus() {
    if (askedFocus == 0) return;
    // Asked in frame 100, the request still holds in frame 103; the first ring call from frame 104
    // on discards it.
    if (ImGui::GetFrameCount() > askedUntilFrame) {
        askedFocus = 0;
        return;
    }
    if (ImGui::GetItemID() != askedFocus) return;
    askedFocus = 0;
    ImGuiContext& g = *GImGui;
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    // Set after SetFocusID, which can itself hide the highlight.
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    g.NavInitRequest = false;
    g.NavInitResult.ID = 0;
    ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleEdgeY);
}

}  // namespace

void focusWhenDrawn(ImGuiID id) {
    askedFocus = id;
    askedUntilFrame = ImGui::GetFrameCount() + kAskedFocusFrames;
}

bool focusRingShown() {
    return !GImGui->NavDisableHighlight;
}

void drawFocusRing(const Scaled& px, ImVec2 min, ImVec2 max) {
    // Must come before the focus test, so that a control taking an asked focus shows its ring in
    // the same frame.
    takeAskedFocus();
    if (!ImGui::IsItemFocused() || !focusRingShown()) return;
    const float gap = px(4);
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - gap, min.y - gap), ImVec2(max.x + gap, max.y + gap),
                                        palette::accent, 0.0f, 0, px(2));
}

void drawFocusRing(const Scaled& px) {
    drawFocusRing(px, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

bool pressedWithRingHidden() {
    ImGuiContext& g = *GImGui;
    // While an item is active, such as a text field being edited, the keys belong to it and count
    // as no press here.
    if (!ImGui::IsItemFocused() || !g.NavDisableHighlight || g.ActiveId != 0) return false;
    const bool pressed =
        ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false) ||
        ImGui::IsKeyPressed(ImGuiKey_Space, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceDown, false);
    if (pressed) g.NavDisableHighlight = false;
    return pressed;
}

bool pressedByNavigation() {
    return GImGui->NavActivateId != 0 && GImGui->NavActivateId == ImGui::GetItemID();
}

void focusLastItem() {
    ImGuiContext& g = *GImGui;
    // SetFocusID may change this flag, so it is saved here and put back afterwards.
    const bool hidden = g.NavDisableHighlight;
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    g.NavDisableHighlight = hidden;
    // A window that has just appeared asks for its first control: this focus wins.
    g.NavInitRequest = false;
    g.NavInitResult.ID = 0;
}

void dropFocus() {
    ImGuiContext& g = *GImGui;
    g.NavId = 0;
    g.NavDisableHighlight = true;
    g.NavInitRequest = false;
    g.NavInitResult.ID = 0;
}

bool backPressed() {
    return ImGui::IsKeyPressed(ImGuiKey_Escape, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false);
}

void FocusWatch::begin() {
    focusedAtBegin_ = GImGui->NavId;
}

bool FocusWatch::lost() const {
    const ImGuiContext& g = *GImGui;
    // NavIdIsAlive turns true once the focused item is submitted, so an earlier call would report
    // controls still to be drawn as lost. A zero id, as dropFocus leaves it, is no loss.
    return g.NavId != 0 && g.NavId == focusedAtBegin_ && !g.NavIdIsAlive;
}

}  // namespace ondrel
