#pragma once
// Custom widgets drawn into the current window's draw list.
#include <imgui.h>

#include <string>

namespace ondrel {

void drawWrappedText(ImFont* font, ImU32 colour, const std::string& text, float width);
// True only in the frame in which an enabled button is clicked; never within
// 0.3 s of the button appearing under the cursor.
bool drawButton(const char* id, const char* label, bool primary, bool enabled, ImFont* font, ImVec2 size);
void drawProgressBar(float fraction, ImVec2 size);
void drawSpinner();
// `font` is the regular font used for the notice text.
void drawNotice(ImFont* font, const std::string& text, float width);

}  // namespace ondrel
