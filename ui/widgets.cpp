#include "ui/widgets.h"

#include <algorithm>
#include <cmath>

#include "ui/field_edit.h"
#include "ui/frame_controls.h"
#include "ui/frame_request.h"
#include "ui/navigation.h"
#include "ui/palette.h"

namespace ondrel {

void drawWrappedText(ImFont* font, ImU32 colour, const std::string& text, float width) {
    ImGui::PushFont(font);  // null pushes the default (regular) font
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    noteText(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void drawTextLine(ImFont* font, ImU32 colour, const std::string& text) {
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    noteText(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void drawTextAt(ImDrawList* drawList, ImFont* font, ImVec2 at, ImU32 colour, const std::string& text) {
    ImGui::PushFont(font);
    drawList->AddText(at, colour, text.data(), text.data() + text.size());
    // Measured only for a listener: frames cost nothing more otherwise.
    if (controlsWatched()) {
        const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
        noteText(text, at, ImVec2(at.x + size.x, at.y + size.y));
    }
    ImGui::PopFont();
}

namespace {

// A button that appeared under the cursor takes no click for this long: the
// click was meant for what stood there before ("Играть" replacing "Пауза").
constexpr double kNewButtonSeconds = 0.3;

// True while the button drawn now at `min`..`max` is that new. A button
// counts as new when it was not drawn in the previous frame.
bool justAppearedUnderCursor(const char* id, ImVec2 min, ImVec2 max) {
    ImGui::PushID(id);
    const ImGuiID seenKey = ImGui::GetID("seen");
    const ImGuiID sinceKey = ImGui::GetID("since");
    ImGui::PopID();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const int frame = ImGui::GetFrameCount();
    const float now = static_cast<float>(ImGui::GetTime());
    if (storage->GetInt(seenKey, -2) != frame - 1) {
        // Appearing elsewhere than under the cursor never blocks a click.
        storage->SetFloat(sinceKey, ImGui::IsMouseHoveringRect(min, max) ? now : -1e9f);
    }
    storage->SetInt(seenKey, frame);
    return now - storage->GetFloat(sinceKey) < kNewButtonSeconds;
}

}  // namespace

namespace {

bool drawButtonFace(const Scaled& px, const char* id, const char* label, bool primary, bool enabled, ImFont* font,
                    ImVec2 size) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool isNew = justAppearedUnderCursor(id, p, ImVec2(p.x + size.x, p.y + size.y));
    // A disabled button still takes the click from what lies under it; it
    // just never reports one.
    const bool clicked = ImGui::InvisibleButton(id, size);
    // Keys press the focused button whatever lies under the cursor.
    const bool keyed = pressedWithRingHidden() || (clicked && pressedByNavigation());
    bool hovered = false;
    bool pressed = false;
    if (enabled) {
        // The mouse alone hovers: the focus has its ring.
        hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_NoNavOverride);
        pressed = ImGui::IsItemActive();
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    const int alpha = enabled ? 255 : 114;

    // Hovering lifts the face by a pixel over a longer shadow; pressing sinks
    // it onto the shadow.
    ImVec2 d(0, 0);
    if (pressed) {
        d = px(ImVec2(2, 2));
    } else if (hovered) {
        d = px(ImVec2(-1, -1));
    }
    const ImVec2 faceMin(p.x + d.x, p.y + d.y);
    const ImVec2 faceMax(faceMin.x + size.x, faceMin.y + size.y);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 labelColour;
    if (primary) {
        const float s = px(pressed ? 2.0f : (hovered ? 4.0f : 3.0f));
        dl->AddRectFilled(ImVec2(p.x + s, p.y + s), ImVec2(p.x + s + size.x, p.y + s + size.y),
                          palette::withAlpha(palette::accentShadow, alpha));
        dl->AddRectFilled(faceMin, faceMax,
                          palette::withAlpha(hovered ? palette::accentHover : palette::accent, alpha));
        labelColour = palette::withAlpha(palette::accentInk, alpha);
    } else if (hovered) {
        dl->AddRectFilled(faceMin, faceMax, palette::withAlpha(palette::accent, 17));
        dl->AddRect(faceMin, faceMax, palette::accent, 0.0f, 0, px(2));
        labelColour = palette::accent;
    } else {
        dl->AddRect(faceMin, faceMax, palette::withAlpha(palette::outline, alpha), 0.0f, 0, px(2));
        labelColour = palette::withAlpha(palette::text, alpha);
    }
    drawFocusRing(px, faceMin, faceMax);

    ImGui::PushFont(font);
    const ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, false);
    dl->AddText(ImVec2(faceMin.x + (size.x - labelSize.x) * 0.5f, faceMin.y + (size.y - labelSize.y) * 0.5f),
                labelColour, label);
    ImGui::PopFont();

    return enabled && (keyed || (clicked && !isNew));
}

}  // namespace

bool drawButton(const Scaled& px, const char* id, const char* label, bool primary, bool enabled, ImFont* font,
                ImVec2 size) {
    const bool pressed = drawButtonFace(px, id, label, primary, enabled, font, size);
    noteLastItem(ControlRole::PushButton, label, enabled);
    return pressed;
}

bool drawChoice(const Scaled& px, const char* id, const char* label, bool chosen, ImFont* font, ImVec2 size) {
    const bool pressed = drawButtonFace(px, id, label, chosen, true, font, size);
    noteLastItem(ControlRole::RadioButton, label, true, chosen);
    return pressed;
}

bool drawCheckbox(const Scaled& px, const std::string& label, bool* checked) {
    const bool changed = ImGui::Checkbox(label.c_str(), checked);
    drawFocusRing(px);
    noteLastItem(ControlRole::CheckBox, label, true, *checked);
    return changed;
}

bool drawTextField(const Scaled& px, const char* id, const std::string& hint, char* buffer, size_t size,
                   ImGuiInputTextFlags flags) {
    const ImGuiID item = ImGui::GetID(id);
    const ImGuiInputTextFlags asked = fieldEditFlags(item);
    const bool edited = ImGui::InputTextWithHint(id, hint.c_str(), buffer, size, flags | asked,
                                                 asked != 0 ? fieldEditCallback : nullptr);
    afterFieldEdit(item);
    drawFocusRing(px);
    noteLastItem(ControlRole::TextEntry, buffer);
    return edited;
}

void drawProgressBar(const Scaled& px, float fraction, ImVec2 size) {
    // A bar shows work under way: it and the lines about it move with the
    // worker, whose steps come at most ten times a second.
    requestFrameAfter(0.1);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 end(p.x + size.x, p.y + size.y);
    noteLastItem(ControlRole::ProgressBar, {}, true, false, 100.0 * std::clamp(fraction, 0.0f, 1.0f));
    dl->AddRectFilled(p, end, palette::well);
    dl->AddRect(p, end, palette::outline, 0.0f, 0, px(2));

    // 8-pixel segments with 3-pixel gaps, 6 pixels inside the border (at scale 1).
    const float segment = px(8);
    const float step = segment + px(3);
    const float inset = px(6);
    const int n = static_cast<int>(std::fmax(1.0f, std::trunc((size.x - 2.0f * inset + px(3)) / step)));
    float f = fraction;
    if (!(f > 0.0f)) f = 0.0f;  // also NaN
    if (f > 1.0f) f = 1.0f;
    const long lit = std::lround(static_cast<float>(n) * f);  // halves away from zero
    for (long i = 0; i < lit; ++i) {
        const float x = p.x + inset + step * static_cast<float>(i);
        dl->AddRectFilled(ImVec2(x, p.y + inset), ImVec2(x + segment, end.y - inset), palette::accent);
    }
}

void drawSpinner(const Scaled& px) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float square = px(16);
    const float step = px(22);
    const ImVec2 size(3 * step + square, square);
    ImGui::Dummy(size);
    const double t = ImGui::GetTime();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    requestAnimationFrame(dl, p, ImVec2(p.x + size.x, p.y + size.y));
    for (int i = 0; i < 4; ++i) {
        // fmod keeps the dividend's sign: right after start-up the later
        // squares' negative phase counts as bright.
        const bool bright = std::fmod(2.5 * t - 0.35 * i, 1.0) < 0.5;
        const ImU32 colour = (i % 2 == 0) ? palette::accent : palette::alert;
        const float x = p.x + step * static_cast<float>(i);
        dl->AddRectFilled(ImVec2(x, p.y), ImVec2(x + square, p.y + square),
                          palette::withAlpha(colour, bright ? 255 : 63));
    }
}

void drawNotice(const Scaled& px, ImFont* font, const std::string& text, float width) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The text 20 from the left (right of the 4-wide bar), 16 from the right, 12 from the top and bottom.
    const ImVec2 textAt(px(20), px(12));
    const float textWidth = width - textAt.x - px(16);
    // An empty text has no lines: the box is just its margins.
    float h = 0.0f;
    if (!text.empty()) {
        ImGui::PushFont(font);
        h = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, textWidth).y;
        ImGui::PopFont();
    }
    const ImVec2 box(width, h + 2 * textAt.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + box.x, p.y + box.y), palette::withAlpha(palette::alert, 22));
    dl->AddRectFilled(p, ImVec2(p.x + px(4), p.y + box.y), palette::alert);
    ImGui::Dummy(box);
    if (!text.empty()) {
        ImGui::SetCursorScreenPos(ImVec2(p.x + textAt.x, p.y + textAt.y));
        drawWrappedText(font, palette::alertText, text, textWidth);
    }
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + box.y + textAt.y));
}

}  // namespace ondrel
