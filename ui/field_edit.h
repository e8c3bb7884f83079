#pragma once
// A text field's edit asked for by assistive technology, carried out as a
// user would type it: the field is entered (as by Tab), its text replaced
// by the new one, and the field left, so that the panel takes it exactly as
// typed text (the same check, the same saving). It takes a few frames; an
// edit whose field is not drawn meanwhile is dropped.
//
// Threads: the thread that draws the frames (Dear ImGui's context).
#include <imgui.h>

#include <string>

namespace ondrel {

// The field `id` is to hold `text`; replaces an edit not yet done.
void askFieldEdit(ImGuiID id, std::string text);
// An edit is under way: the next frames are to be drawn.
bool fieldEditPending();
// Around the field's Dear ImGui item (drawTextField): the flags to add to it
// before; the callback it takes with them; the step after it.
ImGuiInputTextFlags fieldEditFlags(ImGuiID id);
int fieldEditCallback(ImGuiInputTextCallbackData* data);
void afterFieldEdit(ImGuiID id);

}  // namespace ondrel
