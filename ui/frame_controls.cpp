/*
 * Collects the controls and text lines of a frame in `noted` while `watching` is set. Widgets add
 * entries as they draw, so call order becomes reading order, and takeControls() hands the list
 * over and empties it.
 */
#include "ui/frame_controls.h"

#include <imgui_internal.h>

#include <utility>

namespace ondrel {

namespace {

// One frame loop draws on one thread; the record belongs to it.
bool watching = false;
std::vector<DrawnControl> noted;

// Touching edges count as clipped: with a clip ending at y = 100, an item from 100 to 120 is away,
// one from 99 is showing.
bool clippedAway(ImVec2 min, ImVec2 max) {
    const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
    return max.y <= clip.Min.y || min.y >= clip.Max.y || max.x <= clip.Min.x || min.x >= clip.Max.x;
}

int caretOf(ControlRole role, const std::string& text) {
    if (role != ControlRole::TextEntry) return 0;
    const ImGuiID id = ImGui::GetItemID();
    const ImGuiInputTextState* typed = ImGui::GetInputTextState(id);
    // Dear ImGui can keep a field's state after it is left, so the cursor counts only while the
    // field is active.
    if (typed && GImGui->ActiveId == id) return typed->Stb.cursor;
    return ImTextCountCharsFromUtf8(text.c_str(), nullptr);
}

}  // namespace

// ImVec2 is compared by component. A field added to DrawnControl must be added here too, or its
// changes go unnoticed.
bool DrawnControl::operator==(const DrawnControl& o) const {
    return role == o.role && name == o.name && id == o.id && min.x == o.min.x && min.y == o.min.y &&
           max.x == o.max.x && max.y == o.max.y && enabled == o.enabled && checked == o.checked &&
           focused == o.focused && showing == o.showing && value == o.value && caret == o.caret;
}

void watchControls(bool watched) {
    watching = watched;
    if (!watched) noted.clear();
}

bool controlsWatched() {
    return watching;
}

// Must directly follow the item's own call, since rectangle, id and focus are read from Dear
// ImGui's last item.
void noteLastItem(ControlRole role, const std::string& name, bool enabled, bool checked, double value) {
    if (!watching) return;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    noted.push_back(DrawnControl{.role = role,
                                 .name = name,
                                 .id = ImGui::GetItemID(),
                                 .min = min,
                                 .max = max,
                                 .enabled = enabled,
                                 .checked = checked,
                                 .focused = ImGui::GetItemID() != 0 && ImGui::IsItemFocused(),
                                 .showing = !clippedAway(min, max),
                                 .value = value,
                                 .caret = caretOf(role, name)});
}

void noteText(const std::string& text, ImVec2 min, ImVec2 max) {
    if (!watching || text.empty()) return;
    noted.push_back(DrawnControl{.name = text, .min = min, .max = max, .showing = !clippedAway(min, max)});
}

// Needs calling once per watched frame; otherwise entries of several frames pile up in one list.
std::vector<DrawnControl> takeControls() {
    return std::exchange(noted, {});
}

}  // namespace ondrel
