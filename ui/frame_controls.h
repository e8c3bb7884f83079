#pragma once
// What a drawn frame holds for assistive technology: every control and text
// line the widgets drew, in reading order, with its role, its visible text,
// its states and where it lies. Gathered only while watched (an assistive
// technology listens), so that frames cost nothing more otherwise.
//
// Threads: the thread that draws the frames.
#include <imgui.h>

#include <string>
#include <vector>

namespace ondrel {

enum class ControlRole { PushButton, RadioButton, CheckBox, TextEntry, ProgressBar, Label };

struct DrawnControl {
    ControlRole role = ControlRole::Label;
    std::string name;  // the text shown on it or, for a text entry, in it
    ImGuiID id = 0;    // Dear ImGui's item; 0 for text
    ImVec2 min;        // screen pixels
    ImVec2 max;
    bool enabled = true;
    bool checked = false;
    bool focused = false;
    bool showing = true;  // not clipped away (a scrolled region)
    double value = 0.0;   // a progress bar's, 0 to 100
    // A text entry's caret in characters: where it is while the entry is
    // typed into, otherwise at the end, where typing goes on.
    int caret = 0;

    bool operator==(const DrawnControl& other) const;
};

// Starts or stops gathering.
void watchControls(bool watched);
bool controlsWatched();
// The last item drawn (ImGui::GetItemID and its rectangle) as a control of
// `role` named `name`; nothing unless watched.
void noteLastItem(ControlRole role, const std::string& name, bool enabled = true, bool checked = false,
                  double value = 0.0);
// A text line drawn at min..max; nothing unless watched.
void noteText(const std::string& text, ImVec2 min, ImVec2 max);
// The controls noted since the last call; clears them.
std::vector<DrawnControl> takeControls();

}  // namespace ondrel
