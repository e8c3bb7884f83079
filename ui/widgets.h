#pragma once
// Custom widgets drawn into the current window's draw list.
//
// Threads: the thread that runs the frame (Dear ImGui's context).
#include <imgui.h>

#include <string>

#include "ui/layout.h"

namespace ondrel {

// Sizes and widths are in pixels; `px` scales the widgets' own fixed lengths
// (borders, offsets, margins) with the interface.
void drawWrappedText(ImFont* font, ImU32 colour, const std::string& text, float width);
// One line of `text`, unwrapped, at the cursor; `font` null for the regular one.
void drawTextLine(ImFont* font, ImU32 colour, const std::string& text);
// The same into `drawList` at `at`, the cursor left where it was.
void drawTextAt(ImDrawList* drawList, ImFont* font, ImVec2 at, ImU32 colour, const std::string& text);
// True only in the frame in which an enabled button is clicked, or pressed by
// a key while it has the focus (ui/navigation.h); a click never within 0.3 s
// of the button appearing under the cursor. The focus ring shows around it
// while it has the focus after keyboard or gamepad input.
bool drawButton(const Scaled& px, const char* id, const char* label, bool primary, bool enabled, ImFont* font,
                ImVec2 size);
// One of a row of choices: lit when `chosen`; otherwise as drawButton.
bool drawChoice(const Scaled& px, const char* id, const char* label, bool chosen, ImFont* font, ImVec2 size);
// Dear ImGui's checkbox with the launcher's focus ring; true when clicked.
bool drawCheckbox(const Scaled& px, const std::string& label, bool* checked);
// A one-line text field over `buffer` (`size` bytes) with `hint` shown while
// empty, as wide as the next item width, with the focus ring; true when edited.
bool drawTextField(const Scaled& px, const char* id, const std::string& hint, char* buffer, size_t size,
                   ImGuiInputTextFlags flags = 0);
void drawProgressBar(const Scaled& px, float fraction, ImVec2 size);
void drawSpinner(const Scaled& px);
// `font` is the regular font used for the notice text.
void drawNotice(const Scaled& px, ImFont* font, const std::string& text, float width);

}  // namespace ondrel
