// TEMPORARY STUB: replaced by the real implementation before submission.
#include "ui/widgets.h"
void drawWrappedText(ImFont*, ImU32, const std::string& t, float) { ImGui::TextUnformatted(t.c_str()); }
bool drawButton(const char* id, const char*, bool, bool, ImFont*, ImVec2 size) { return ImGui::InvisibleButton(id, size); }
void drawProgressBar(float, ImVec2 size) { ImGui::Dummy(size); }
void drawSpinner() { ImGui::Dummy(ImVec2(88, 16)); }
void drawNotice(ImFont*, const std::string& t, float) { ImGui::TextUnformatted(t.c_str()); }
