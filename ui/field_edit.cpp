#include "ui/field_edit.h"

#include <imgui_internal.h>

#include <optional>
#include <utility>

#include "ui/utf8_fit.h"

namespace ondrel {

namespace {

// Entered (the frame after it is asked for), typed (once Dear ImGui made it
// active), left (the frame after).
enum class Step { Enter, Type, Leave };

struct Edit {
    ImGuiID id = 0;
    std::string text;
    Step step = Step::Enter;
    int lastFrame = 0;  // after it, the edit is dropped
};

// Enough frames for every step with some to spare: a field that never takes
// the edit (gone from the screen) holds nothing up for longer.
constexpr int kEditFrames = 10;

// One frame loop draws on one thread; the edit belongs to it.
std::optional<Edit> edit;

bool editing(ImGuiID id) {
    if (edit && ImGui::GetFrameCount() > edit->lastFrame) edit.reset();
    return edit && edit->id == id;
}

}  // namespace

void askFieldEdit(ImGuiID id, std::string text) {
    edit = Edit{id, std::move(text), Step::Enter, ImGui::GetFrameCount() + kEditFrames};
}

bool fieldEditPending() {
    return editing(edit ? edit->id : 0);
}

ImGuiInputTextFlags fieldEditFlags(ImGuiID id) {
    if (!editing(id)) return 0;
    const bool active = GImGui->ActiveId == id;
    if (edit->step == Step::Type && active) return ImGuiInputTextFlags_CallbackAlways;
    if (edit->step == Step::Leave) {
        // Leaving the field as a click elsewhere would: Dear ImGui reports it
        // deactivated after an edit.
        if (active) ImGui::ClearActiveID();
        edit.reset();
    }
    return 0;
}

int fieldEditCallback(ImGuiInputTextCallbackData* data) {
    if (!edit || edit->step != Step::Type || data->EventFlag != ImGuiInputTextFlags_CallbackAlways) return 0;
    data->DeleteChars(0, data->BufTextLen);
    const size_t n = utf8Fit(edit->text, static_cast<size_t>(data->BufSize - 1));
    data->InsertChars(0, edit->text.data(), edit->text.data() + n);
    edit->step = Step::Leave;
    return 0;
}

void afterFieldEdit(ImGuiID id) {
    if (!editing(id) || edit->step != Step::Enter) return;
    // As Tab would: the field becomes the one typed into in the next frame.
    if (GImGui->ActiveId != id) ImGui::SetKeyboardFocusHere(-1);
    edit->step = Step::Type;
}

}  // namespace ondrel
