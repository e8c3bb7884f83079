// TEMPORARY STUB: replaced by the real implementation before submission.
#include "ui/launcher_ui.h"
void LauncherUi::drawMainPanel(Launcher&, const LauncherView&, float x, float, float) { ImGui::SetCursorPos(ImVec2(x, 56)); ImGui::TextUnformatted("Ondrel"); }
