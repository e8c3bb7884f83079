// TEMPORARY STUB: replaced by the real implementation before submission.
#include "core/launcher.h"
#include "ui/launcher_ui.h"
LauncherView captureView(Launcher& l) { std::lock_guard<std::mutex> g(l.mutex); LauncherView v; v.state = l.state.load(); v.message = l.message; return v; }
void drawPlaceholderScene(ImDrawList*, float, double) {}
void LauncherUi::drawFrame(Launcher& launcher, float width, float height) {
    LauncherView v = captureView(launcher);
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    ImGui::Begin("##root", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    drawMainPanel(launcher, v, 404, width - 448, height);
    ImGui::End();
}
